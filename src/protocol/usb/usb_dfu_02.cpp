/*
 * Adapts the base USB family to commands that name no memory, building its own frames while the
 * base's readBlock and exchange still move the data. Those helpers come back here through the
 * virtual checkDfuStatus and verifyReadData, so a change to either affects every read. A refused
 * download is treated in two ways: it throws for a page selection and is only stored for a plain
 * command.
 */
#include "protocol/usb/usb_dfu_02.h"

#include <algorithm>
#include <string>

#include "frame/hex_text.h"
#include "protocol/usb/usb_frames.h"
#include "protocol/usb/usb_layout.h"
#include "protocol/usb/usb_replies.h"

namespace kv {

using namespace usb;

USB_DFU_02::USB_DFU_02(UsbPort& port, const CommandTable& commands, const Report& report)
    : USB_DFU_00(port, commands, report, kProgram02.packetSize) {}

bool USB_DFU_02::selectPage(std::int32_t page) {
  try {
    const Command command = fetch("select_memory_page");
    if (command.text.empty()) return true;
    const std::string frame = usable(pageFrame(command.text, static_cast<std::uint32_t>(page), kPageDigits02));
    // Unlike a named command, a page selection whose download failed is no
    // selection: the status that follows may still read OK.
    exchange(frame, false, true);
    return true;
  } catch (...) {
    return false;
  }
}

bool USB_DFU_02::blankCheckDevice(std::int32_t /*memory*/, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  if (report().debugMode()) report().log("USB_DFU_02::blankCheckDevice\n");
  setBlankCheckPage(page);
  downloadWithStatus(rangeFrame(fetch("blank_check").text, low, high), [this] { checkDfuStatus(); });
  return true;
}

void USB_DFU_02::programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  const Command start = fetch("program_start");
  const auto bytes = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  // The constructor takes its packet size from this same layout, so packetSize() and the program
  // frames agree.
  downloadWithStatus(programFrame(start.text, low, high, bytes, kProgram02), [this] { checkDfuStatus(); });
}

void USB_DFU_02::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                            bool verify) {
  readBlock(image, rangeFrame(fetch("read_memory").text, low, high), bufferOffset, low, high, verify);
}

void USB_DFU_02::execCmd(const std::string& command, std::uint8_t /*replyLength*/, std::uint16_t /*timeoutMs*/,
                         bool storeResult, bool /*readReply*/) {
  exchange(command, storeResult, false);
}

void USB_DFU_02::verifyReadData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                                std::span<const std::uint8_t> bytes) {
  std::uint32_t from = low;
  // Buffer offset 0 stands for page 0, and a memory that cannot be told counts as flash.
  if (bufferOffset == 0 && memoryOrFlash(image.memory) == 0) from = std::max(low, image.bootloaderSize);
  // A block wholly below the boot loader's size passes without any comparison.
  if (from > high) return;
  const auto expected = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  // Both spans start at low, so the skipped part is given as an index. With low 0xF00 and a boot
  // loader of 0x1000 bytes, comparison starts at index 0x100, and the index found still counts
  // from low.
  const auto at = firstMismatch(bytes, expected, from - low);
  if (!at) return;
  // Shown before the raise, which does not return. The values are decimal, the address in the
  // result hexadecimal.
  report().console("Expected = " + std::to_string(static_cast<int>(expected[*at])) +
                   "Found = " + std::to_string(static_cast<int>(bytes[*at])) + "\n");
  setLastResult(hexN(static_cast<std::uint32_t>(bufferOffset) + low + static_cast<std::uint32_t>(*at), 5));
  report().raise(VERIFY_FAIL);
}

bool USB_DFU_02::checkDfuStatus() { return checkDfuStatusWith(kStatusTries02); }

}  // namespace kv
