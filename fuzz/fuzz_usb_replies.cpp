// Any bytes as what a DFU device answers: a status record with any count the
// driver reports, a blank-check address, an upload of any length against the
// count asked for and compared with a small image, and, for the module, any
// frame text and any interface descriptor bytes. Nothing may be read past
// what arrived nor written past a buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dfu_requests.h"
#include "protocol/usb/usb_replies.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::span<const std::uint8_t> input(data, size);
  // The counts the driver claims: anything from -1 up, whatever arrived.
  const auto statusCount = static_cast<std::int32_t>(static_cast<std::int8_t>(input[0]));
  const auto uploadCount = static_cast<std::int32_t>(static_cast<std::int16_t>(input[1] | (input[2] << 8)));
  const std::uint32_t asked = input[3];
  const auto rest = input.subspan(4);

  const auto record = rest.first(std::min<std::size_t>(rest.size(), 6));
  const STATUS judged = usb::judgeStatus(statusCount, record);
  (void)usb::askAgain(judged);
  (void)usb::blankFailureAddress(asked & 0xF, rest, uploadCount);

  const std::vector<std::int32_t> image(asked, 0xFF);
  if (const auto block = usb::uploadedBlock(rest, uploadCount, asked)) {
    (void)usb::firstMismatch(*block, image, asked / 2);
  }
  (void)usb::firstMismatch(rest, image);

  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  (void)dfu::decodeFrame(text, asked * 8);
  (void)dfu::transferSizeOf(rest);
  (void)dfu::busyWaitMs(rest);
  (void)dfu::parseBusAddress(text);
  return 0;
}
