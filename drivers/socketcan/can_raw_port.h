// One CAN interface of the kernel's SocketCAN layer: a raw CAN socket bound
// to the interface, carrying one struct can_frame per read and write.
//
// The frame path works on any descriptor that carries can_frame records one
// to a datagram, so that it runs over a socketpair(AF_UNIX, SOCK_SEQPACKET)
// where the kernel has no AF_CAN; only open() needs PF_CAN.
#pragma once

#include <linux/can.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver_abi.h"

namespace kv::socketcan {

// The interface an open value names: "can<n>", or KVISP_SOCKETCAN_INTERFACE
// with its "%d" replaced by n (a name without "%d" is used as it stands).
std::string interfaceName(std::int32_t port, const char* pattern);

// The kernel frame of a frame the engines write ("IIILLDD.."); with
// `extended` its identifier goes out as a 29-bit one.
std::optional<can_frame> kernelFrame(std::string_view engineFrame, bool extended);
// The module's record of a kernel frame: flags bit 0 a 29-bit identifier,
// bit 1 a remote frame. nullopt for an error frame.
std::optional<KvCanMessage> messageOf(const can_frame& frame);
// The kernel filter letting one identifier group through (identifiers
// group x 16 .. group x 16 + 15, 11-bit data frames).
can_filter groupFilter(std::uint32_t group);

class CanRawPort {
 public:
  CanRawPort() = default;
  ~CanRawPort() { close(); }
  CanRawPort(const CanRawPort&) = delete;
  CanRawPort& operator=(const CanRawPort&) = delete;

  // A raw CAN socket bound to the interface. False without AF_CAN, for an
  // unknown interface or one that is down.
  bool open(const std::string& interface, bool extended);
  // Takes a descriptor that carries can_frame records (the tests' socketpair).
  void adopt(int fd, bool extended);
  void close();
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

  bool send(std::string_view engineFrame);
  // The next data frame that passes the filter, within the time-out; error
  // frames are skipped, a record that is not a whole frame fails the call.
  bool receive(KvCanMessage& message, std::chrono::milliseconds timeout);
  // The kernel's filter where the socket has one, and the same check here.
  bool setFilter(std::uint32_t group);

 private:
  int fd_ = -1;
  bool extended_ = false;
  bool raw_ = false;  // a PF_CAN socket, which takes CAN_RAW_FILTER
  std::optional<std::uint32_t> group_;
};

// How long a frame may wait for room in the socket's send queue.
inline constexpr std::chrono::milliseconds kSendTimeout{1000};

}  // namespace kv::socketcan
