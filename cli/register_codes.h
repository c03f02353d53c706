// The codes of the engine's error register that kvisp tells apart, by name.
// The engine gives their messages (ispGetErrorMssgFromIdx); kvisp prints some
// of them itself for what it checks before the engine starts.
#pragma once

namespace kvisp {

enum RegisterCode : int {
  kAddressOutOfRange = 2,
  kTimeoutError = 4,
  kCannotWriteToPort = 17,  // the line went away (unplugged, hung up) mid-run
  kDeviceProtected1 = 19,   // the three levels of a target's protection
  kDeviceProtected3 = 21,
  kCannotOpenFile = 22,      // the first of the file errors ..
  kInvalidHexPathname = 25,  // .. and the last
  kVerifyFail = 26,
  kBlankCheckFail = 28,
  kCanNodeClosed = 31,
  kNoArgument = 36,
  kDeviceSwitchMissing = 38,
  kInvalidPortSelection = 41,
  kInvalidBaudrate = 42,
  kNoOperation = 44,
};

}  // namespace kvisp
