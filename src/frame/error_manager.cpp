/*
 * Maps status codes to fixed message texts, with the code itself as the index. The table is
 * constant: the static functions read it directly, while each register holds its own copy for the
 * member lookup. Because position is meaning, a message inserted or removed in the middle would
 * shift the text of every later code.
 */
#include "frame/error_manager.h"

namespace kv {

namespace {

// Exactly as hosts expect them, trailing blanks included: the front door
// appends the failing address to codes 26 and 28.
constexpr CerrorManager::ErrorVec kMessages = {
    "Pass",
    "Dynamic memory allocation error.",
    "Address is out of range.",
    "Function is not implemented.",
    "Timeout error.",
    "Reading error.",
    "Checksum error.",
    "Device does not exist.",
    "Protocol does not exist.",
    "Cannot execute command.",
    "Invalid device-hardware association.",
    "Cannot create device object.",
    "Cannot create protocol object.",
    "Hardware does not exist.",
    "Command does not exist.",
    "Cannot open port.",
    "Cannot close port.",
    "Cannot write to port.",
    "Framing error.",
    "Device protection is set.",
    "Device protection is set.",
    "Device protection is set.",
    "Cannot open file.",
    "Invalid HEX file syntax.",
    "Invalid HEX file checksum.",
    "Invalid HEX file pathname.",
    "Verify device fail at ",
    "Wrong target reply.",
    "Blank check fail at ",
    "CAN message length is not valid.",
    "CAN message ID is not valid.",
    "The CAN node is closed.",
    "Cannot execute command.",
    "Invalid memory configuration.",
    "Invalid bootloader reply.",
    "Invalid CRIS value.",
    "No argument was given. Use -h to get help.",
    "Parameter is missing.",
    "The device switch is missing.",
    "The operation switch is missing.",
    "Invalid number of device argument.",
    "Invalid port selection.",
    "Invalid baudrate.",
    "Invalid CAN bitrate",
    "No operation specified.",
    "Invalid operation.",
    "Invalid argument on command line.",
    "Too many operations.",
    "Invalid command file argument.",
    CerrorManager::kUnknownErrorMessage,  // 49: not assigned
    "No USB device found.",
    "Could not open USB device.",
    "Could not write to USB device.",
    "Could not read from USB device.",
    "Could not load dynamic library.",
    "Serial number out of range.",
    "Bad serialization arguments.",
    "The serial number must be a 64-bit value.",
    "Java Virtual Machine error.",
    "OCD error.",
};

}  // namespace

// Copies the pointers, not the texts; string literals live as long as the program, so the copied
// pointers stay valid.
CerrorManager::CerrorManager() : errorVec_(kMessages) {}

// The range check has to come before the cast, since a negative code turned into std::size_t would
// become a huge index. Code 2 gives "Address is out of range.", while -1 and kStatusCount both
// give the fallback text.
const char* CerrorManager::getErrorMssgFromIdx(std::int32_t code) const {
  if (code < 0 || code >= kStatusCount) return kUnknownErrorMessage;
  return errorVec_[static_cast<std::size_t>(code)];
}

// Uses the shared table instead of a register's copy, so it works before any register exists.
const char* CerrorManager::messageOf(std::int32_t code) {
  if (code < 0 || code >= kStatusCount) return kUnknownErrorMessage;
  return kMessages[static_cast<std::size_t>(code)];
}

const CerrorManager::ErrorVec& CerrorManager::messages() { return kMessages; }

}  // namespace kv
