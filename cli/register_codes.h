// The codes of the engine's error register that kvisp tells apart, by name.
// The engine gives their messages (ispGetErrorMssgFromIdx); kvisp prints some
// of them itself for what it checks before the engine starts.
#pragma once

namespace kvisp {

enum RegisterCode : int {
  kAddressOutOfRange = 2,
  kTimeoutError = 4,
  kReadingError = 5,         // a read or verify block that got no answer in time
  kChecksumError = 6,        // the target found the host's frame damaged
  kCommandNotFound = 14,     // the protocol file has no such command
  kCannotWriteToPort = 17,   // the line went away (unplugged, hung up) mid-run
  kDeviceProtected1 = 19,    // the first of the three protection codes ..
  kDeviceProtected3 = 21,    // .. and the last
  kCannotOpenFile = 22,      // the first of the file errors ..
  kInvalidHexPathname = 25,  // .. and the last
  kVerifyFail = 26,
  kWrongTargetReply = 27,
  kBlankCheckFail = 28,
  kCanIdInvalid = 30,  // an adapter's frame line that does not parse
  kCanNodeClosed = 31,
  kNoArgument = 36,
  kDeviceSwitchMissing = 38,
  kInvalidPortSelection = 41,
  kInvalidBaudrate = 42,
  kNoOperation = 44,
  kNoUsbDevice = 50,       // the first of the USB device's codes ..
  kCannotReadUsb = 53,     // .. and the last
  kSerialOutOfRange = 55,  // the first of the serial number's codes ..
  kSerialNot64Bit = 57,    // .. and the last
  kJvmError = 58,
};

}  // namespace kvisp
