// The USB DFU family: boot loaders reached through the DFU class. Every
// command is one download, handed to the port as hexadecimal text; after
// each the engine asks for the device's DFU status and turns it into the
// library's codes; data the device sends come back as uploads.
//
// USB_DFU_00 addresses one 64 KiB page and names the memory in each program
// and read frame; USB_DFU_01 and USB_DFU_02 derive from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/usb/usb_exchange.h"

namespace kv {

class USB_DFU_00 : public usb::DfuEngine {
 public:
  USB_DFU_00(UsbPort& port, const CommandTable& commands, const Report& report);

  bool selectMemoryPage(std::int32_t memory, std::int32_t page) override;
  bool selectPage(std::int32_t page) override;
  bool syncTarget() override;
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) override;
  // An upload that brings fewer bytes than asked stores and throws 53
  // CANNOT_READ_USB, unless the status request after it reports a fault of
  // its own: nothing is stored or compared.
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
  // One download and its status; with storeResult one reply byte is uploaded
  // into the result as two digits. The reply length, the time-out and
  // readReply play no part.
  void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
               bool readReply) override;
  [[nodiscard]] bool lastCommandSent() const override { return lastCommandSent_; }
  // The command with "0000", an empty download, then 300 ms; no status.
  void startApplication(const std::string& command) override;
  // A failure gives 0, its code kept.
  std::int32_t setSecurityLevel(const MemoryIndex& memory, std::int32_t level) override;

  // The family's helpers, in slot order. `bytes` holds the upload of
  // [low, high], high - low + 1 of them.
  virtual void storeReadData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                             std::span<const std::uint8_t> bytes);
  // The first byte that differs stores 26 VERIFY_FAIL with its buffer offset
  // as five digits in the result, and throws.
  virtual void verifyReadData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                              std::span<const std::uint8_t> bytes);
  // The status after a download (five requests); every fault is thrown.
  virtual bool checkDfuStatus();

  [[nodiscard]] std::uint8_t packetSize() const { return packetSize_; }

 protected:
  USB_DFU_00(UsbPort& port, const CommandTable& commands, const Report& report, std::uint8_t packetSize);

  // The status after `tries` requests at most.
  bool checkDfuStatusWith(int tries);
  // Sends a read frame and takes its upload of [low, high] into the store or
  // the comparison.
  void readBlock(const Image& image, const std::string& frame, std::int32_t bufferOffset, std::uint32_t low,
                 std::uint32_t high, bool verify);
  // A command's download, status and reply byte; a refused download throws
  // 52 when `writeFailureThrows`, else it is stored and the status decides.
  void exchange(const std::string& command, bool storeResult, bool writeFailureThrows);
  // Records the page of a blank check: the first digit of its failure address.
  void setBlankCheckPage(std::int32_t page) { blankCheckPage_ = static_cast<std::uint32_t>(page); }

 private:
  std::uint8_t packetSize_;
  std::uint32_t blankCheckPage_ = 0;
  bool lastCommandSent_ = true;
};

}  // namespace kv
