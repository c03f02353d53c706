/*
 * Moves classic CAN frames between the engines' text form and a socket, one can_frame per record.
 * Going out, the text is turned into a kernel frame and offered until the socket takes it or a
 * deadline passes; coming in, records are read until one survives the error-frame check and the
 * group filter. A descriptor must first come from open or adopt, which also set the state the
 * other calls rely on: extended_ for marking identifiers sent, raw_ for whether the kernel can
 * filter.
 */
#include "can_raw_port.h"

#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "can_lines.h"
#include "descriptor_wait.h"

namespace kv::socketcan {

using drivers::Clock;

std::string interfaceName(std::int32_t port, const char* pattern) {
  std::string name = pattern != nullptr && *pattern != '\0' ? pattern : "can%d";
  // Only the first "%d" is replaced: port 1 with "vcan%d" gives "vcan1".
  if (const auto at = name.find("%d"); at != std::string::npos) name.replace(at, 2, std::to_string(port));
  return name;
}

std::optional<can_frame> kernelFrame(std::string_view engineFrame, bool extended) {
  const auto message = canserial::parseEngineFrame(engineFrame);
  if (!message) return std::nullopt;
  can_frame frame{};
  frame.can_id = extended ? (message->id | CAN_EFF_FLAG) : message->id;
  frame.can_dlc = message->length;
  std::memcpy(frame.data, message->data, message->length);
  return frame;
}

std::optional<KvCanMessage> messageOf(const can_frame& frame) {
  if ((frame.can_id & CAN_ERR_FLAG) != 0) return std::nullopt;
  const bool extended = (frame.can_id & CAN_EFF_FLAG) != 0;
  KvCanMessage message{};
  message.id = frame.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
  message.flags = static_cast<std::uint8_t>((extended ? canserial::kExtendedFrame : 0) |
                                            ((frame.can_id & CAN_RTR_FLAG) != 0 ? canserial::kRemoteFrame : 0));
  message.length = std::min<std::uint8_t>(frame.can_dlc, 8);
  std::memcpy(message.data, frame.data, message.length);
  return message;
}

// Group 0x18 gives identifier 0x180 and lets 0x180 to 0x18F through. The two flag bits are in the
// mask but clear in the identifier, so extended and remote frames do not match.
can_filter groupFilter(std::uint32_t group) { return {(group & 0x7FU) << 4, 0x7F0U | CAN_EFF_FLAG | CAN_RTR_FLAG}; }

bool CanRawPort::open(const std::string& interface, bool extended) {
  close();
  // A name shorter than IFNAMSIZ leaves at least one zero byte of the cleared request after the
  // copy, which ends the string for the ioctl.
  if (interface.empty() || interface.size() >= IFNAMSIZ) return false;
  const int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, CAN_RAW);
  if (fd < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, interface.c_str(), interface.size());
  sockaddr_can address{};
  address.can_family = AF_CAN;
  if (::ioctl(fd, SIOCGIFINDEX, &request) != 0) {
    ::close(fd);
    return false;
  }
  address.can_ifindex = request.ifr_ifindex;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  raw_ = true;
  extended_ = extended;
  // A new socket starts without a kernel filter, so a group kept from the last one would wrongly
  // drop frames in receive.
  group_.reset();
  return true;
}

// Takes ownership: close() will close this descriptor. raw_ stays false so that setFilter does not
// try a CAN socket option on it.
void CanRawPort::adopt(int fd, bool extended) {
  close();
  fd_ = fd;
  raw_ = false;
  extended_ = extended;
  group_.reset();
}

void CanRawPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CanRawPort::send(std::string_view engineFrame) {
  const auto frame = kernelFrame(engineFrame, extended_);
  if (!frame || fd_ < 0) return false;
  const auto deadline = Clock::now() + kSendTimeout;
  for (;;) {
    const ssize_t n = ::send(fd_, &*frame, sizeof *frame, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof *frame)) return true;
    if (n >= 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (drivers::waitFor(fd_, POLLOUT, deadline) != drivers::Ready::yes) return false;
      continue;
    }
    // A CAN socket's full queue: it drains as the bus takes frames.
    if (errno != ENOBUFS || Clock::now() >= deadline) return false;
    // The wait is a short sleep because poll can report the socket writable while the interface's
    // queue is still full.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool CanRawPort::receive(KvCanMessage& message, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  // Set once, so skipped frames do not restart the wait. Since recv comes before the wait, a frame
  // already queued is returned even with a zero time-out.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    can_frame frame{};
    const ssize_t n = ::recv(fd_, &frame, sizeof frame, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (drivers::waitFor(fd_, POLLIN, deadline) != drivers::Ready::yes) return false;
      continue;
    }
    if (n != static_cast<ssize_t>(sizeof frame)) return false;
    const auto received = messageOf(frame);
    if (!received) continue;
    if (group_ && ((received->flags & canserial::kExtendedFrame) != 0 || canserial::groupOf(received->id) != *group_)) {
      continue;
    }
    message = *received;
    return true;
  }
}

bool CanRawPort::setFilter(std::uint32_t group) {
  if (fd_ < 0) return false;
  if (raw_) {
    const can_filter filter = groupFilter(group);
    if (::setsockopt(fd_, SOL_CAN_RAW, CAN_RAW_FILTER, &filter, sizeof filter) != 0) return false;
  }
  // Set only after the kernel took its filter, so a failure keeps the old group. The check in
  // receive also drops frames of other groups that were queued before the filter changed.
  group_ = group & 0x7FU;
  return true;
}

}  // namespace kv::socketcan
