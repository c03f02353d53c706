// What the three USB DFU engines do the same way around their frames:
// command look-ups, downloads, the status request and uploads. Internal to
// the USB engines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/status.h"
#include "protocol/cprotocol.h"

namespace kv::usb {

struct Command {
  std::string text;
  std::int32_t replyLength = 0;
};

// The command-table entry (fetchCommand: 14 or 58 thrown).
Command fetch(std::string_view name);

// The host's current buffer index (0 flash, 1 EEPROM, 2 custom); 0 without a
// virtual machine, and 0 with 58 JVM_ERROR stored when the Java call fails.
std::int32_t currentBufferIndex();

// The entry of the current buffer among flash, EEPROM and custom; any other
// buffer stores and throws 33 INVALID_MEMORY_CONFIGURATION.
std::string_view byMemory(std::int32_t memory, std::string_view flash, std::string_view eeprom,
                          std::string_view custom);

// A frame from a template, or 14 COMMAND_NOT_FOUND stored and thrown when the
// template is too short for its field.
std::string usable(std::optional<std::string> frame);

// One download; false when the driver refused it (nothing stored).
bool download(const std::string& frame);
// The same, storing and throwing 52 CANNOT_WRITE_USB on failure.
void downloadOrThrow(const std::string& frame);

// Up to `tries` status requests, until one brings a complete record; then
// the record judged. A failure clears the device's status, stores its code
// and throws it: 53 without a record, 19, 20, or 28 after the failure
// address of a blank check is uploaded (its text, with hex1(page) first, in
// the engine's result; 4 TIMEOUT_ERROR when the address does not come).
void requestStatus(int tries, std::uint32_t blankCheckPage, Cprotocol& engine);

// An upload into the buffer; the bytes when all `count` came, else nullopt.
std::optional<std::span<const std::uint8_t>> upload(std::span<std::uint8_t> buffer, std::uint32_t count,
                                                    std::int32_t timeoutMs);

}  // namespace kv::usb
