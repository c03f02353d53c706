// The protocol engine interface. One engine exists per session; it turns the
// programmer's operations into the frames of one boot-loader family and sends
// them through the session's port.
//
// Engines hold no command frames of their own: every command is fetched by
// name from the host's command table (fetchCommand), filled in at fixed
// character positions and sent. Conventions shared by every engine:
//  - addresses are 16-bit offsets inside the current 64 KiB page; a page is
//    address >> 16. `low` and `high` are inclusive and a block never crosses a
//    page.
//  - `memory` is the host's current buffer index: 0 flash, 1 EEPROM.
//  - `bufferOffset` is the position in the native buffer of address 0 of the
//    current page (page << 16); byte n of a frame lives at
//    nativeBuffer[bufferOffset + n].
//  - a failed write stores 17 CANNOT_WRITE_PORT; a read that brings nothing
//    within its time-out stores 4 TIMEOUT_ERROR. An operation that cannot go
//    on stores its code and throws it; operations returning bool or int report
//    failure by their result with the code stored.
//  - engines never touch progress or the stop flag: their callers do.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class Cprotocol {
 public:
  Cprotocol() = default;
  virtual ~Cprotocol() = default;
  Cprotocol(const Cprotocol&) = delete;
  Cprotocol& operator=(const Cprotocol&) = delete;

  // The slots, in order. Defaults where every family shares one.
  virtual bool updateCmdsIds(std::int32_t /*value*/) { return true; }
  virtual bool selectMemoryPage(std::int32_t memory, std::int32_t page) = 0;
  virtual bool selectPage(std::int32_t page) = 0;
  virtual bool syncTarget() = 0;
  virtual bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) = 0;
  virtual void programStart(std::uint32_t /*low*/, std::uint32_t /*high*/) {}
  virtual void programData(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) = 0;
  virtual void readMemory(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, bool verify) = 0;
  // `command` is complete (fetched and filled in). replyLength: characters to
  // wait for, 0 for a line. storeResult: keep the value found in the reply in
  // lastResult. readReply: read a reply at all.
  virtual void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
                       bool readReply) = 0;
  virtual void startApplication(const std::string& command) = 0;
  virtual std::int32_t selectCanNode(std::uint8_t /*node*/) { return 0; }
  virtual std::int32_t setSecurityLevel(std::int32_t level) = 0;
  virtual void enterIspMode(std::uint8_t /*node*/, std::int32_t /*value*/) {}

  [[nodiscard]] std::string getLastResult() const { return lastResult_; }
  void setLastResult(std::string text) { lastResult_ = std::move(text); }
  // The text itself, for the C door's pointer result: valid until it changes.
  [[nodiscard]] const std::string& lastResult() const { return lastResult_; }

 protected:
  [[nodiscard]] const std::string& checksumErrorMarker() const { return checksumErrorMarker_; }
  void setChecksumErrorMarker(std::string marker) { checksumErrorMarker_ = std::move(marker); }

 private:
  // A read value, or the failing address of a blank check or verify, in
  // upper-case hexadecimal without prefix.
  std::string lastResult_;
  // A reply holding it reports a checksum error ("X" for the serial engines).
  std::string checksumErrorMarker_;
};

}  // namespace kv
