// The protocol engine interface. One engine exists per session; it turns the
// programmer's operations into the frames of one boot-loader family and sends
// them through the transport of its kind (comm/), with which it is built,
// together with the command table and the register it reports to.
//
// Engines hold no command frames of their own: every command is fetched by
// name from the command table (CommandTable::fetchCommand), filled in at
// fixed character positions and sent. Engines reach nothing else: the image
// and the memory come with each call (Image, MemoryIndex). Conventions shared
// by every engine:
//  - addresses are 16-bit offsets inside the current 64 KiB page; a page is
//    address >> 16. `low` and `high` are inclusive and a block never crosses a
//    page.
//  - `memory` is the host's current buffer index: 0 flash, 1 EEPROM, 2
//    custom. Where a slot takes a MemoryIndex, the engine asks for it only
//    when its frames depend on it.
//  - `bufferOffset` is the position in the image of address 0 of the
//    current page (page << 16); byte n of a frame lives at
//    image.buffer[bufferOffset + n].
//  - a failed write stores 17 CANNOT_WRITE_PORT; a read that brings nothing
//    within its time-out stores 4 TIMEOUT_ERROR. An operation that cannot go
//    on stores its code and throws it; operations returning bool or int report
//    failure by their result with the code stored.
//  - engines never touch progress or the stop flag: their callers do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/report.h"
#include "host/command_table.h"
#include "host/native_buffer.h"

namespace kv {

// The host's current buffer index, read when an engine needs it; the
// operation that calls the engine provides it. A failure to read it stores
// and throws its code (58 for a Java failure).
class MemoryIndex {
 public:
  [[nodiscard]] virtual std::int32_t current() const = 0;

 protected:
  ~MemoryIndex() = default;
};

// What an engine call works on besides its range: the image (every access
// bounds-checked), its memory, and the size of the boot loader at the bottom
// of the flash (0 when unknown).
struct Image {
  NativeBuffer& buffer;
  const MemoryIndex& memory;
  std::uint32_t bootloaderSize = 0;
};

class Cprotocol {
 public:
  Cprotocol(const CommandTable& commands, const Report& report) : commands_(commands), report_(report) {}
  virtual ~Cprotocol() = default;
  Cprotocol(const Cprotocol&) = delete;
  Cprotocol& operator=(const Cprotocol&) = delete;

  // The slots, in order. Defaults where every family shares one.
  virtual bool updateCmdsIds(std::int32_t /*value*/) { return true; }
  virtual bool selectMemoryPage(std::int32_t memory, std::int32_t page) = 0;
  virtual bool selectPage(std::int32_t page) = 0;
  virtual bool syncTarget() = 0;
  virtual bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) = 0;
  virtual void programStart(const MemoryIndex& /*memory*/, std::uint32_t /*low*/, std::uint32_t /*high*/) {}
  virtual void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) = 0;
  virtual void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                          bool verify) = 0;
  // `command` is complete (fetched and filled in). replyLength: characters to
  // wait for, 0 for a line. storeResult: keep the value found in the reply in
  // lastResult. readReply: read a reply at all.
  virtual void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
                       bool readReply) = 0;
  // Whether the command of the last execCmd that returned went out: false
  // where a family goes on after its frame could not be sent (USB_DFU_02
  // stores 52 and asks for the status, which may read OK), so that a caller
  // does not take a selection the target never saw for one.
  [[nodiscard]] virtual bool lastCommandSent() const { return true; }
  virtual void startApplication(const std::string& command) = 0;
  virtual std::int32_t selectCanNode(std::uint8_t /*node*/) { return 0; }
  virtual std::int32_t setSecurityLevel(const MemoryIndex& memory, std::int32_t level) = 0;
  virtual void enterIspMode(std::uint8_t /*node*/, std::int32_t /*value*/) {}

  [[nodiscard]] std::string getLastResult() const { return lastResult_; }
  void setLastResult(std::string text) { lastResult_ = std::move(text); }
  // The text itself, for the C door's pointer result: valid until it changes.
  [[nodiscard]] const std::string& lastResult() const { return lastResult_; }

 protected:
  [[nodiscard]] const CommandTable& commands() const { return commands_; }
  [[nodiscard]] const Report& report() const { return report_; }
  // The command-table entry (14 or 58 thrown).
  [[nodiscard]] Command fetch(std::string_view name) const { return commands_.fetch(name); }
  // A frame built from a template, or 14 COMMAND_NOT_FOUND stored and thrown
  // when the template is too short for its fields (the entry is unusable).
  [[nodiscard]] std::string usable(std::optional<std::string> frame) const;
  // The entry of a memory among flash, EEPROM and custom; any other memory
  // stores and throws 33 INVALID_MEMORY_CONFIGURATION.
  [[nodiscard]] std::string_view byMemory(std::int32_t memory, std::string_view flash, std::string_view eeprom,
                                          std::string_view custom) const;
  // The level's own entry, "set_security_level_" and the level in decimal,
  // sent by execCmd (the families that name one per level); 1, or the
  // failure thrown.
  std::int32_t sendSecurityLevelEntry(std::int32_t level, std::uint16_t timeoutMs);

  [[nodiscard]] const std::string& checksumErrorMarker() const { return checksumErrorMarker_; }
  void setChecksumErrorMarker(std::string marker) { checksumErrorMarker_ = std::move(marker); }

 private:
  const CommandTable& commands_;
  const Report& report_;
  // A read value, or the failing address of a blank check or verify, in
  // upper-case hexadecimal without prefix.
  std::string lastResult_;
  // A reply holding it reports a checksum error ("X" for the serial engines).
  std::string checksumErrorMarker_;
};

}  // namespace kv
