/*
 * Runs the operations of a single-page serial boot loader by building text records from command
 * table entries, sending them and judging the replies. A read passes through the marker check,
 * then the store or the comparison, then a check that the whole range came back. Programming goes
 * through execCmd, which waits for one answer line. Faults mostly travel as exceptions, so callers
 * must expect them even from methods that return bool.
 */
#include "protocol/rs232/rs232_s00.h"

#include <array>
#include <optional>
#include <string_view>

#include "frame/failure.h"
#include "protocol/rs232/rs232_exchange.h"
#include "protocol/rs232/rs232_frames.h"
#include "protocol/rs232/rs232_layout.h"

namespace kv {

using namespace rs232;

RS232_S00::RS232_S00(Rs232Port& line, const CommandTable& commands, const Report& report)
    : SerialEngine(line, commands, report) {
  setChecksumErrorMarker("X");
}

bool RS232_S00::selectMemoryPage(std::int32_t /*memory*/, std::int32_t /*page*/) { return true; }

bool RS232_S00::selectPage(std::int32_t /*page*/) { return true; }

bool RS232_S00::syncTarget() { return syncWithTarget(); }

// Only memories 0 and 1 have a blank check. Anything thrown while the record is fetched or built
// returns false, but the reply is judged outside the try, so a fault marker in it leaves as an
// exception.
bool RS232_S00::blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  std::string frame;
  try {
    if (memory != 0 && memory != 1) {
      report().setError(INVALID_MEMORY_CONFIGURATION);
      return false;
    }
    frame = usable(rangeRecord(fetch(memory == 0 ? "blank_check_flash" : "blank_check_eeprom").text, low, high));
  } catch (...) {
    return false;
  }
  const auto reply = blankCheckReply(frame, kBlankCheckTimeoutMsS);
  if (!reply) return false;
  checkTargetReply(*reply, false);
  return blankResult(*reply, static_cast<std::uint32_t>(page), kEchoedBlank);
}

void RS232_S00::programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  const std::string_view name = byMemory(image.memory.current(), "progFlashByte", "progEepromByte", "progCustomByte");
  const Command recordType = fetch(name);
  // Both ends are inclusive: with bufferOffset 0x10000, low 0x20 and high 0x2F, 16 bytes are taken
  // from 0x10020. The record itself is given only low, without the buffer offset.
  const auto bytes = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  execCmd(dataRecord(low, recordType.text, bytes), static_cast<std::uint8_t>(recordType.replyLength), kProgramTimeoutMs,
          false, true);
}

void RS232_S00::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                           bool verify) {
  const Command read = fetch("read_memory");
  const std::string_view name =
      byMemory(image.memory.current(), "read_flash_byte", "read_eeprom_byte", "read_custom_byte");
  const std::string record = usable(readRecord(read.text, low, high, fetch(name).text));
  const std::string reply = exchangeRead(record, high - low + 1, kEchoedRead, kEndNone);
  // Markers are judged before any byte is used, so a fault reply is not taken for data. A missing
  // dot is accepted here.
  checkTargetReply(reply, false);
  // The store comes before the coverage check below, so a reply with a gap throws after its bytes
  // have been handed to the buffer.
  if (verify) {
    verifyReadData(image, bufferOffset, reply);
  } else {
    storeReadData(image, bufferOffset, reply);
  }
  // A reply that left out part of the asked range (a stale answer to an
  // earlier read, a lost line) does not pass for it.
  if (!coversRange(reply, low, high)) report().raise(WRONG_TARGET_REPLY);
}

void RS232_S00::execCmd(const std::string& command, std::uint8_t /*replyLength*/, std::uint16_t timeoutMs,
                        bool storeResult, bool readReply) {
  send(command);
  // Without readReply the method returns right after sending: nothing is judged and the last
  // result stays as it was.
  if (!readReply) return;
  const std::string reply = answered(receive<kReplySize>(0, kEndLine, timeoutMs));
  // Requiring the dot here means valueBeforeDot finds one below: an answer "3C." gives the result
  // "3C".
  checkTargetReply(reply, true);
  if (storeResult) setLastResult(valueBeforeDot(reply));
}

void RS232_S00::startApplication(const std::string& command) { send(command); }

std::int32_t RS232_S00::setSecurityLevel(const MemoryIndex& /*memory*/, std::int32_t level) {
  return failureAsResult(0, [&] { return sendSecurityLevelEntry(level, kCommandTimeoutMs); });
}

void RS232_S00::checkTargetReply(const std::string& reply, bool requireDot) {
  checkMarkers(reply, checksumErrorMarker(), requireDot);
}

// Without a window no address is filtered out. Whether the asked range arrived is decided
// afterwards in readMemory.
void RS232_S00::storeReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply) {
  storeReadReply(image, bufferOffset, reply, std::nullopt);
}

void RS232_S00::verifyReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply) {
  verifyReadReply(image, bufferOffset, reply, std::nullopt);
}

}  // namespace kv
