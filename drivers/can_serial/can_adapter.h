// One serial-line CAN adapter: the line (the serial module's code)
// and the adapter's ASCII protocol over it (can_lines.h). Every wait is
// bounded by one deadline; a reply that is not the protocol's fails the call.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "can_lines.h"
#include "driver_abi.h"
#include "platform_line.h"

namespace kv::canserial {

struct AdapterSettings {
  std::string device;              // the serial line's path
  std::int32_t lineBaud = 115200;  // the line between host and adapter
  int bitRateCode = 6;             // the bus: S0 .. S8
  bool extended = false;           // frames are sent with 29-bit identifiers
};

class SerialCanAdapter {
 public:
  // Opens the line, closes any channel left open, sets the bit rate and
  // opens the channel. False for a line that cannot be opened or an adapter
  // that refuses, answers garbage or nothing.
  bool open(const AdapterSettings& settings);
  // Closes the channel (best effort) and the line.
  void close();
  [[nodiscard]] bool isOpen() const { return line_.isOpen(); }

  // Sends one frame given as the engines write it ("IIILLDD..") and waits
  // for the adapter to take it.
  bool send(std::string_view engineFrame);
  // The next frame from the bus that passes the filter, within the time-out.
  bool receive(KvCanMessage& message, std::chrono::milliseconds timeout);
  // Lets only the frames of one identifier group through (identifiers
  // group x 16 .. group x 16 + 15): the adapter's acceptance filter, set with
  // the channel closed, and the same check here for adapters without one.
  bool setFilter(std::uint32_t group);

  // Frames from the bus kept while waiting for a command's answer; the
  // oldest are dropped beyond it, as an adapter's own queue overruns.
  static constexpr std::size_t kQueueLimit = 256;

 private:
  using Clock = std::chrono::steady_clock;
  // Sends the command line and waits for done (CR, or "z"/"Z" after a
  // transmission), keeping frames that arrive meanwhile.
  bool command(std::string_view line, Clock::time_point deadline);
  // The next reply, or nullopt when the deadline passes or the line fails.
  std::optional<Reply> nextReply(Clock::time_point deadline);
  void keep(const KvCanMessage& frame);
  // Forgets what is already on the line or kept from it.
  void dropStale();
  [[nodiscard]] bool passes(const KvCanMessage& frame) const;

  rs232::SerialLine line_;
  ReplySplitter splitter_;
  std::deque<KvCanMessage> received_;
  std::optional<std::uint32_t> group_;
  bool extended_ = false;
};

// How long the adapter may take to answer a command.
inline constexpr std::chrono::milliseconds kCommandTimeout{1000};

}  // namespace kv::canserial
