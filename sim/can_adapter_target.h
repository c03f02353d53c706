// A simulated serial-line CAN adapter with a CAN boot-loader node behind it,
// for a pseudo-terminal: the library's CAN module speaks the adapters' ASCII
// line protocol to it, and the frames it transmits reach the node, whose
// answers come back as received-frame lines.
//
// Lines from the host end with CR. Answers: CR done, BEL refused; "z" CR for
// a transmitted 11-bit frame, then each of the node's answers as
// "tIIILDD.." CR when it passes the acceptance filter ("M"/"m", a single
// filter over identifier, remote bit and the first two data bytes; every
// frame passes until one is set). The bit rate must be set before the
// channel opens; the filter only with the channel closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/can_node.h"
#include "sim/target_model.h"

namespace kv::sim {

class SerialCanAdapterTarget : public TargetModel {
 public:
  explicit SerialCanAdapterTarget(std::unique_ptr<CanNode> node);

  void receive(std::string_view bytes, Replies& replies) override;
  // A transmitted frame is answered "z" once it has crossed the bus, and each
  // of the node's answers comes once it has crossed the bus too, one after
  // the other (the bus's bit rate, every frame's bits with its stuff bits).
  [[nodiscard]] std::chrono::nanoseconds readyAfter(std::size_t reply) const override;

  // The next `count` answers of the adapter itself are a line of characters
  // the protocol does not have.
  void answerGarbage(std::size_t count = 1) { garbage_ += count; }
  // The node loses its power; the adapter, the host's, keeps its own.
  bool cutPowerAfter(std::size_t bytes) override {
    node_->cutPowerAfter(bytes);
    return true;
  }
  void restorePower() override { node_->restorePower(); }

  CanNode& node() { return *node_; }
  [[nodiscard]] bool channelOpen() const { return open_; }
  [[nodiscard]] std::optional<int> bitRate() const { return bitRate_; }
  // Every command line received, without its CR, in order.
  [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }

 private:
  void command(const std::string& line, Replies& replies);
  void transmit(const std::string& line, Replies& replies);
  [[nodiscard]] bool passes(const CanFrame& frame) const;
  void answer(std::string text, Replies& replies);
  // Appends a reply that may leave `ready` after the input came.
  void reply(std::string text, std::chrono::nanoseconds ready, Replies& replies);

  std::unique_ptr<CanNode> node_;
  std::string pending_;
  bool open_ = false;
  std::optional<int> bitRate_;
  std::uint32_t code_ = 0;
  std::uint32_t mask_ = 0xFFFFFFFF;
  std::size_t garbage_ = 0;
  std::vector<std::string> lines_;
  // Of the replies of the last receive: when each may leave.
  std::vector<std::chrono::nanoseconds> ready_;
  // When the bus is free again, from the last receive's input on.
  std::chrono::nanoseconds busFree_{0};
};

// The simulated CAN targets by name ("can-00", "can-01", "can-02"): an
// adapter with node 1 of a device that uses the protocol of the name.
std::unique_ptr<SerialCanAdapterTarget> makeCanModel(std::string_view target, const std::string& protocolDir);
// The node alone, for transports other than the serial adapter.
std::unique_ptr<CanNode> makeCanNode(std::string_view target, const std::string& protocolDir);
std::vector<std::string> canModelNames();

}  // namespace kv::sim
