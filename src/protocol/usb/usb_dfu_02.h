// USB_DFU_02: boot loaders with 64-byte packets whose commands carry no
// memory code (the memory is selected beforehand), whose pages take a 16-bit
// number, and whose boot loader sits at the bottom of the flash.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/usb/usb_dfu_00.h"

namespace kv {

class USB_DFU_02 : public USB_DFU_00 {
 public:
  USB_DFU_02(UsbPort& port, const CommandTable& commands, const Report& report);

  // "select_memory_page" with hex4(page) at characters 6 to 9, and its
  // status; an empty entry sends nothing. Anything thrown returns false.
  bool selectPage(std::int32_t page) override;
  // One entry, "blank_check", serves every memory.
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) override;
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
  // A refused download stores 52 CANNOT_WRITE_USB and goes on: the status
  // request after it decides.
  void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
               bool readReply) override;

  // On page 0 of the flash the bytes below the boot loader's size are not
  // compared. The first that differs is shown on standard output (the log
  // sink's console) as "Expected = E" "Found = F" before 26 is stored and
  // thrown.
  void verifyReadData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                      std::span<const std::uint8_t> bytes) override;
  // Ten status requests.
  bool checkDfuStatus() override;
};

}  // namespace kv
