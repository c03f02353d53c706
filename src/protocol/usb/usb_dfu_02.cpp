#include "protocol/usb/usb_dfu_02.h"

#include <algorithm>
#include <cstdio>

#include "frame/hex_text.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "protocol/usb/usb_exchange.h"
#include "protocol/usb/usb_frames.h"
#include "protocol/usb/usb_layout.h"
#include "protocol/usb/usb_replies.h"

namespace kv {

using namespace usb;

USB_DFU_02::USB_DFU_02() : USB_DFU_00(kProgram02.packetSize) {}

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
  if (debugMode()) logText("USB_DFU_02::blankCheckDevice\n");
  setBlankCheckPage(page);
  download(rangeFrame(fetch("blank_check").text, low, high));
  checkDfuStatus();
  return true;
}

void USB_DFU_02::programData(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  const Command start = fetch("program_start");
  const auto bytes = session().nativeBuffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  download(programFrame(start.text, low, high, bytes, kProgram02));
  checkDfuStatus();
}

void USB_DFU_02::readMemory(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, bool verify) {
  readBlock(rangeFrame(fetch("read_memory").text, low, high), bufferOffset, low, high, verify);
}

void USB_DFU_02::execCmd(const std::string& command, std::uint8_t /*replyLength*/, std::uint16_t /*timeoutMs*/,
                         bool storeResult, bool /*readReply*/) {
  exchange(command, storeResult, false);
}

void USB_DFU_02::verifyReadData(std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                                std::span<const std::uint8_t> bytes) {
  std::uint32_t from = low;
  if (bufferOffset == 0 && currentBufferIndex() == 0) from = std::max(low, session().bootloaderSize);
  if (from > high) return;
  const auto expected = session().nativeBuffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  const auto at = firstMismatch(bytes, expected, from - low);
  if (!at) return;
  std::printf("Expected = %dFound = %d\n", static_cast<int>(expected[*at]), static_cast<int>(bytes[*at]));
  std::fflush(stdout);
  setLastResult(hexN(static_cast<std::uint32_t>(bufferOffset) + low + static_cast<std::uint32_t>(*at), 5));
  raise(VERIFY_FAIL);
}

bool USB_DFU_02::checkDfuStatus() { return checkDfuStatusWith(kStatusTries02); }

}  // namespace kv
