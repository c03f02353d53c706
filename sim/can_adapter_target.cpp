/*
 * Cuts the host's bytes into CR-ended lines, runs each as an adapter command and turns transmit
 * lines into frames for the node, whose answers go back as text lines. Replies and ready_ run in
 * parallel by index, and receive() starts ready_ afresh, so readyAfter() speaks of the latest
 * receive() only. busFree_ is the bus's clock within one receive(): frames in both directions move
 * it on, and replies that come off the bus carry its value. The factories at the end pair a
 * model's memory sizes with the protocol file of its target.
 */
#include "sim/can_adapter_target.h"

#include <array>

#include "sim/can_bus_time.h"
#include "sim/hex_digits.h"
#include "sim/serial_models.h"

namespace kv::sim {

namespace {

constexpr char kDone = '\r';
constexpr std::string_view kRefused = "\a";
// The longest line a command accepts has 26 characters ("T", 8 identifier digits, the length, 16
// data digits), so this limit cuts none of them short.
constexpr std::size_t kMaxLine = 64;

struct CanModel {
  std::string_view target;
  MemorySizes sizes;
};

constexpr std::array<CanModel, 3> kModels{{
    // flash, EEPROM, custom: the parts ZC4064CA, ZC5128CB and ZC4032CC
    {"can-00", {0x10000, 0x800, 0x100, 0, 0}},
    {"can-01", {0x20000, 0, 0, 0, 0}},
    {"can-02", {0x8000, 0x400, 0, 0, 0}},
}};

}  // namespace

SerialCanAdapterTarget::SerialCanAdapterTarget(std::unique_ptr<CanNode> node) : node_(std::move(node)) {}

void SerialCanAdapterTarget::receive(std::string_view bytes, Replies& replies) {
  // The caller's list may already hold replies; each gets a zero here so that the indexes of both
  // lists stay equal.
  ready_.assign(replies.size(), std::chrono::nanoseconds::zero());
  busFree_ = std::chrono::nanoseconds::zero();
  for (const char c : bytes) {
    if (c != kDone) {
      // An unfinished line stays in pending_ until a later call brings its CR.
      pending_ += c;
      // A line no command has: refused, and what follows starts afresh.
      if (pending_.size() > kMaxLine) {
        pending_.clear();
        answer(std::string(kRefused), replies);
      }
      continue;
    }
    std::string line = std::move(pending_);
    // A moved-from string has an unspecified content, so it is emptied explicitly.
    pending_.clear();
    // Recorded before it runs, so empty and refused lines are listed too.
    lines_.push_back(line);
    command(line, replies);
  }
}

void SerialCanAdapterTarget::command(const std::string& line, Replies& replies) {
  const std::string done(1, kDone);
  const std::string refused(kRefused);
  if (line.empty()) return answer(done, replies);
  const char c = line.front();
  const std::string_view rest = std::string_view(line).substr(1);
  if (c == 'S' && rest.size() == 1 && rest[0] >= '0' && rest[0] <= '8') {
    if (open_) return answer(refused, replies);
    bitRate_ = rest[0] - '0';
    return answer(done, replies);
  }
  if (c == 'O' && rest.empty()) {
    // The test is whether a rate was set, not its value: after "S0" bitRate_ holds 0 and the
    // channel may open.
    if (open_ || !bitRate_) return answer(refused, replies);
    open_ = true;
    return answer(done, replies);
  }
  if (c == 'C' && rest.empty()) {
    if (!open_) return answer(refused, replies);
    // Rate and filter are kept, so the channel can open again without setting them anew.
    open_ = false;
    return answer(done, replies);
  }
  // hexValue() takes one to eight digits, so the exact count needs its own check.
  if ((c == 'M' || c == 'm') && rest.size() == 8 && hexValue(rest)) {
    if (open_) return answer(refused, replies);
    (c == 'M' ? code_ : mask_) = *hexValue(rest);
    return answer(done, replies);
  }
  if (c == 'F' && rest.empty()) return answer(open_ ? "F00\r" : refused, replies);
  if (c == 'V' && rest.empty()) return answer("V1013\r", replies);
  if (c == 't' || c == 'T') return transmit(line, replies);
  answer(refused, replies);
}

void SerialCanAdapterTarget::transmit(const std::string& line, Replies& replies) {
  const bool extended = line.front() == 'T';
  const std::size_t idDigits = extended ? 8 : 3;
  const std::string_view rest = std::string_view(line).substr(1);
  // Strictly longer than the identifier, so that the length digit exists as well.
  const auto id = rest.size() > idDigits ? hexValue(rest.substr(0, idDigits)) : std::nullopt;
  const auto length = rest.size() > idDigits ? hexValue(rest.substr(idDigits, 1)) : std::nullopt;
  // "t1232AABB" fits: after the "t" come 8 characters, 3 + 1 + 2 * 2. The tests for missing values
  // come before the first use of *length.
  if (!open_ || !id || !length || *length > 8 || rest.size() != idDigits + 1 + 2 * *length) {
    return answer(std::string(kRefused), replies);
  }
  CanFrame frame;
  frame.id = *id;
  frame.length = static_cast<std::uint8_t>(*length);
  for (std::size_t i = 0; i < frame.length; ++i) {
    const auto byte = hexValue(rest.substr(idDigits + 1 + 2 * i, 2));
    // Refused before the bus clock moves or the node sees anything of the frame.
    if (!byte) return answer(std::string(kRefused), replies);
    frame.data[i] = static_cast<std::uint8_t>(*byte);
  }
  const std::uint32_t rate = bitRate_ ? canBitRate(*bitRate_) : 0;
  busFree_ += canFrameTime(frame.id, std::span(frame.data).first(frame.length), rate);
  // A pending garbage answer replaces the confirmation and may leave at once, but the frame still
  // reaches the node below.
  if (garbage_ > 0) {
    answer(extended ? "Z\r" : "z\r", replies);
  } else {
    reply(extended ? "Z\r" : "z\r", busFree_, replies);
  }
  // The node listens to 11-bit identifiers only.
  if (extended) return;
  for (const CanFrame& out : node_->receive(frame)) {
    // On the bus whether the filter passes it or not.
    busFree_ += canFrameTime(out.id, std::span(out.data).first(out.length), rate);
    if (!passes(out)) continue;
    std::string text = "t" + hex(out.id, 3) + hex(out.length, 1);
    for (std::size_t i = 0; i < out.length; ++i) text += hex(out.data[i], 2);
    reply(text + kDone, busFree_, replies);
  }
}

std::chrono::nanoseconds SerialCanAdapterTarget::readyAfter(std::size_t index) const {
  return index < ready_.size() ? ready_[index] : std::chrono::nanoseconds::zero();
}

// Keeps ready_ as long as the reply list: the resize gives an entry to the new reply, which is the
// last one, and its time is then filled in.
void SerialCanAdapterTarget::reply(std::string text, std::chrono::nanoseconds ready, Replies& replies) {
  replies.push_back(std::move(text));
  ready_.resize(replies.size(), std::chrono::nanoseconds::zero());
  ready_.back() = ready;
}

// Lines the frame up as the filter sees it: identifier 0x123 with data 11 22 gives 0x24601122. A
// set mask bit means "ignore", so the initial mask of all ones passes everything, while mask
// 0x001FFFFF compares the identifier alone. Data bytes a short answer does not have compare as
// zero.
bool SerialCanAdapterTarget::passes(const CanFrame& frame) const {
  const std::uint32_t value = frame.id << 21 | static_cast<std::uint32_t>(frame.data[0]) << 8 | frame.data[1];
  return ((value ^ code_) & ~mask_) == 0;
}

// The adapter's own answers need no bus time, so they are ready at once. Garbage replaces the text
// only; the command has already had its effect.
void SerialCanAdapterTarget::answer(std::string text, Replies& replies) {
  if (garbage_ > 0) {
    --garbage_;
    text = "~#~#\r";
  }
  reply(std::move(text), std::chrono::nanoseconds::zero(), replies);
}

std::unique_ptr<CanNode> makeCanNode(std::string_view target, const std::string& protocolDir) {
  for (const auto& model : kModels) {
    if (model.target != target) continue;
    return std::make_unique<CanNode>(ProtocolTable::load(protocolDir + "/" + protocolOfTarget(target) + ".xml"),
                                     model.sizes);
  }
  return nullptr;
}

// An unknown name gives nullptr here too, since the adapter uses its node without checking for
// one.
std::unique_ptr<SerialCanAdapterTarget> makeCanModel(std::string_view target, const std::string& protocolDir) {
  auto node = makeCanNode(target, protocolDir);
  if (!node) return nullptr;
  return std::make_unique<SerialCanAdapterTarget>(std::move(node));
}

std::vector<std::string> canModelNames() {
  std::vector<std::string> names;
  names.reserve(kModels.size());
  for (const auto& model : kModels) names.emplace_back(model.target);
  return names;
}

}  // namespace kv::sim
