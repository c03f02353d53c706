#include "protocol/usb/usb_exchange.h"

#include <array>
#include <climits>

#include "comm/comm_port.h"
#include "frame/java.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "protocol/cprotocol.h"
#include "protocol/fetch_command.h"
#include "protocol/usb/usb_layout.h"
#include "protocol/usb/usb_replies.h"

namespace kv::usb {

Command fetch(std::string_view name) {
  Command command;
  fetchCommand(name, command.text, command.replyLength);
  return command;
}

std::int32_t currentBufferIndex() {
  JNIEnv* env = callJava();
  if (env == nullptr) return 0;
  try {
    return host::Drev(env).device().currentBufferIdx();
  } catch (STATUS) {
    // 58 is stored; the engine goes on with the flash.
    return 0;
  }
}

std::string_view byMemory(std::int32_t memory, std::string_view flash, std::string_view eeprom,
                          std::string_view custom) {
  switch (memory) {
    case 0:
      return flash;
    case 1:
      return eeprom;
    case 2:
      return custom;
    default:
      raise(INVALID_MEMORY_CONFIGURATION);
  }
}

std::string usable(std::optional<std::string> frame) {
  if (!frame) raise(COMMAND_NOT_FOUND);
  return std::move(*frame);
}

bool download(const std::string& frame) { return requirePort().writeUsb(frame); }

void downloadOrThrow(const std::string& frame) {
  if (!download(frame)) raise(CANNOT_WRITE_USB);
}

void requestStatus(int tries, std::uint32_t blankCheckPage, Cprotocol& engine) {
  CcommPort& port = requirePort();
  std::array<std::uint8_t, kStatusRecordSize> record{};
  STATUS judged = CANNOT_READ_USB;
  for (int i = 0; i < tries && askAgain(judged); ++i) {
    record.fill(0);
    judged = judgeStatus(port.dfuGetStatus(record), record);
  }
  if (judged == PASS) return;
  port.dfuClearStatus();
  if (judged != BLANK_CHECK_FAIL) raise(judged);
  setError(BLANK_CHECK_FAIL);
  std::array<std::uint8_t, kBlankAddressBytes> address{};
  const std::int32_t got = port.readUsb(address, kBlankAddressBytes, kBlankAddressTimeoutMs);
  const auto text = blankFailureAddress(blankCheckPage, address, got);
  if (!text) raise(TIMEOUT_ERROR);
  engine.setLastResult(*text);
  raise(BLANK_CHECK_FAIL);
}

std::optional<std::span<const std::uint8_t>> upload(std::span<std::uint8_t> buffer, std::uint32_t count,
                                                    std::int32_t timeoutMs) {
  const auto length = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
  const std::int32_t got = requirePort().readUsb(buffer, length, timeoutMs);
  return uploadedBlock(buffer, got, count);
}

}  // namespace kv::usb
