/*
 * Drives the I-series boot loaders by filling a command template, sending the record and checking
 * the reply for fault markers before its content is used. Reads and blank checks share one routine
 * each, which takes the frame range or reply layout as a parameter so that a family member can
 * vary it. Reply checking, storing and verifying are virtual and are called from those shared
 * routines. Page selection, synchronisation and the security level turn exceptions into a failure
 * result, whereas programming, reading and plain commands let them through.
 */
#include "protocol/rs232/rs232_i.h"

#include <array>

#include "protocol/rs232/rs232_exchange.h"
#include "protocol/rs232/rs232_frames.h"
#include "protocol/rs232/rs232_layout.h"

namespace kv {

using namespace rs232;

namespace {

// The code written into the security byte for a level; nullopt for a level
// the family does not have.
std::optional<std::int32_t> securityCode(std::int32_t level) {
  // Indexed by level: level 0 gives 7 and level 3 gives 3. The codes fit in three bits, which the
  // masks in setSecurityLevel rely on.
  static constexpr std::array<std::int32_t, 4> kCodes{7, 6, 5, 3};
  if (level < 0 || level >= static_cast<std::int32_t>(kCodes.size())) return std::nullopt;
  return kCodes[static_cast<std::size_t>(level)];
}

}  // namespace

RS232_I::RS232_I(Rs232Port& line, const CommandTable& commands, const Report& report)
    : SerialEngine(line, commands, report) {
  // checkTargetReply reads the marker back through checksumErrorMarker, so it has to be set before
  // the first exchange.
  setChecksumErrorMarker("X");
}

bool RS232_I::selectMemoryPage(std::int32_t /*memory*/, std::int32_t page) { return selectPage(page); }

bool RS232_I::selectPage(std::int32_t page) {
  try {
    const Command command = fetch("select_memory_page");
    const std::string frame = usable(pageRecord(command.text, static_cast<std::uint32_t>(page)));
    execCmd(frame, static_cast<std::uint8_t>(command.replyLength), kCommandTimeoutMs, false, true);
    return true;
  } catch (...) {
    return false;
  }
}

bool RS232_I::syncTarget() { return syncWithTarget(); }

bool RS232_I::blankCheckDevice(std::int32_t /*memory*/, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  return blankCheck(page, low, high, kEchoedBlank);
}

bool RS232_I::blankCheck(std::int32_t page, std::uint32_t low, std::uint32_t high, const BlankLayout& layout) {
  std::string frame;
  try {
    frame = usable(rangeRecord(fetch("blank_check").text, low, high));
  } catch (...) {
    return false;
  }
  const auto reply = blankCheckReply(frame, kBlankCheckTimeoutMsI);
  if (!reply) return false;
  // This runs outside the try: a fault marker in the reply throws to the caller, while a failed
  // write or missing reply has already returned false.
  checkTargetReply(*reply);
  return blankResult(*reply, static_cast<std::uint32_t>(page), layout);
}

void RS232_I::programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  // The range is inclusive, so low 0x10 and high 0x1F take 16 bytes. The buffer offset only
  // selects the place in the image; the record carries low alone.
  const auto bytes = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  execCmd(dataRecord(low, "00", bytes), 0, kProgramTimeoutMs, false, true);
}

void RS232_I::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                         bool verify) {
  readRange(image, bufferOffset, low, high, verify, {low, high, kEndNone, kEchoedRead});
}

void RS232_I::readRange(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                        bool verify, const ReadFrame& frame) {
  const std::string record = usable(readRecord(fetch("read_memory").text, frame.low, frame.high));
  // The count follows the frame's range and not the asked one. A frame widened from 0x90-0x95 to
  // 0x80-0xFF expects 128 bytes.
  const std::string reply = exchangeRead(record, frame.high - frame.low + 1, frame.layout, frame.endChar);
  checkTargetReply(reply);
  // Both calls are virtual, so an override can narrow the window that is compared or stored.
  if (verify) {
    verifyReadData(image, bufferOffset, reply, low, high);
  } else {
    storeReadData(image, bufferOffset, reply, low, high);
  }
  // A reply that left out part of the asked range (a stale answer to an
  // earlier read, a lost line) does not pass for it.
  if (!coversRange(reply, low, high)) report().raise(WRONG_TARGET_REPLY);
}

void RS232_I::execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
                      bool readReply) {
  send(command);
  if (!readReply) return;
  // A reply length selects a counted read; 0 reads with the line feed as end character instead.
  // Either way an empty reply or "error" throws before the marker check.
  const std::string reply = answered(replyLength != 0 ? receive<kReplySize>(replyLength, kEndCounted, timeoutMs)
                                                      : receive<kReplySize>(0, kEndLine, timeoutMs));
  checkTargetReply(reply);
  if (storeResult) setLastResult(valueAfterEquals(reply));
}

void RS232_I::startApplication(const std::string& command) { send(command); }

// Changes three bits of the byte at address 0 by reading it, merging the code and writing it back.
// The result is 1 on success and 0 for an unknown level, an unsupported memory or a failed
// exchange.
std::int32_t RS232_I::setSecurityLevel(const MemoryIndex& memory, std::int32_t level) {
  const auto code = securityCode(level);
  if (!code) return 0;
  try {
    const Command select = fetch("select_memory_security");
    execCmd(select.text, static_cast<std::uint8_t>(select.replyLength), kCommandTimeoutMs, false, true);
    execCmd(usable(readRecord(fetch("read_memory").text, 0, 0)), 0, kCommandTimeoutMs, false, true);
    // execCmd has already consumed one reply up to its line feed; the text that holds the byte is
    // received separately here.
    const std::string reply = receive<kSecurityReplySize>(kSecurityReadCount, kEndCounted, kSecurityReadTimeoutMs);
    if (reply.empty()) report().raise(TIMEOUT_ERROR);
    std::int32_t value = 0;
    if (reply != kReadError) {
      // A reply that shows no byte gives nothing to keep the other bits from.
      const auto shown = securityByte(reply);
      if (!shown) report().raise(WRONG_TARGET_REPLY);
      value = *shown;
    }
    std::int32_t updated = 0;
    // Memory 0 replaces bits 0 to 2 and memory 1 bits 4 to 6, keeping the rest. For level 1 (code
    // 6) and a byte of 0x77 that gives 0x76 and 0x67.
    switch (memory.current()) {
      case 0:
        updated = (value & 0xF8) | *code;
        break;
      case 1:
        updated = (value & 0x8F) | (*code << 4);
        break;
      default:
        // The select and read commands have been sent by now, but no byte is written.
        return 0;
    }
    const std::array<std::int32_t, 1> byte{updated};
    execCmd(dataRecord(0, "00", byte), 0, kCommandTimeoutMs, false, true);
    return 1;
  } catch (...) {
    return 0;
  }
}

void RS232_I::checkTargetReply(const std::string& reply) { checkMarkers(reply, checksumErrorMarker(), false); }

void RS232_I::storeReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply, std::uint32_t low,
                            std::uint32_t high) {
  storeReadReply(image, bufferOffset, reply, AddressWindow{low, high});
}

void RS232_I::verifyReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply, std::uint32_t low,
                             std::uint32_t high) {
  verifyReadReply(image, bufferOffset, reply, AddressWindow{low, high});
}

}  // namespace kv
