/*
 * Talks to nodes with paged memory: selectPage sends the page in its own frame, and the later
 * start, read and blank-check frames give only offsets inside it. The inherited helpers carry out
 * the exchanges, once a node has been selected.
 */
#include "protocol/can/can_01.h"

#include "protocol/can/can_frames.h"
#include "protocol/can/can_layout.h"

namespace kv {

using namespace can;

bool CAN_01::selectPage(std::int32_t page) {
  // No node listens before one is selected: say so rather than wait for an
  // answer that cannot come.
  if (!nodeOpen()) {
    report().setError(CAN_NODE_CLOSED);
    return false;
  }
  // The exchange throws int and the reply checks throw STATUS, so only a catch of everything turns
  // both into false.
  try {
    execCmd(pageFrame(fetch("select_page").text, static_cast<std::uint32_t>(page)), 0, kCommandTimeoutMs, false, true);
    return true;
  } catch (...) {
    return false;
  }
}

bool CAN_01::blankCheckDevice(std::int32_t /*memory*/, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  if (!nodeOpen()) {
    report().setError(CAN_NODE_CLOSED);
    return false;
  }
  return blankCheckWith("blank_check", page, low, high);
}

void CAN_01::programStart(const MemoryIndex& /*memory*/, std::uint32_t low, std::uint32_t high) {
  requireNode();
  // The empty memory code puts the addresses straight after the template: low 0x0100 and high
  // 0x0120 append "01000120".
  execCmd(programStartFrame(fetch("program_start").text, {}, low, high), 0, kCommandTimeoutMs, false, false);
}

void CAN_01::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                        bool verify) {
  requireNode();
  readWith(image, usable(rangeFrame(fetch("read_memory").text, low, high)), bufferOffset, low, high, verify);
}

}  // namespace kv
