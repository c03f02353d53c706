/*
 * Serves the node from a thread of its own, which waits on the frame socket and on a pipe. The
 * destructor writes to the pipe to end the wait and joins the thread before closing the
 * descriptors. The mutex is held only while the node works on a frame, not during a send, so
 * withNode() can get in between.
 */
#include "sim/can_socket_node.h"

#include <fcntl.h>
#include <linux/can.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kv::sim {

CanSocketNode::CanSocketNode(std::unique_ptr<CanNode> node, int fd) : node_(std::move(node)), fd_(fd) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) {
    ::close(fd_);
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  // Started last, because serve() uses the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

CanSocketNode::~CanSocketNode() {
  const char byte = 0;
  (void)!::write(stop_[1], &byte, 1);
  thread_.join();
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::close(fd_);
}

void CanSocketNode::serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Checked before the socket, so a stop wins over frames still waiting.
    if (n < 0 || fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) return;  // the other end has gone
    can_frame in{};
    const ssize_t got = ::recv(fd_, &in, sizeof in, 0);
    // An error, a closed peer or a record of another size ends the service.
    if (got != static_cast<ssize_t>(sizeof in)) return;
    // The node listens to 11-bit data frames only.
    if ((in.can_id & (CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_ERR_FLAG)) != 0) continue;
    CanFrame frame;
    frame.id = in.can_id & CAN_SFF_MASK;
    // The cap keeps the copy within the eight data bytes.
    frame.length = in.can_dlc > 8 ? 8 : in.can_dlc;
    std::memcpy(frame.data.data(), in.data, frame.length);
    std::vector<CanFrame> answers;
    {
      std::lock_guard lock(mutex_);
      answers = node_->receive(frame);
    }
    for (const CanFrame& a : answers) {
      can_frame out{};
      out.can_id = a.id;
      out.can_dlc = a.length;
      std::memcpy(out.data, a.data.data(), a.length);
      // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could
      // end the process.
      if (::send(fd_, &out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) return;
    }
  }
}

}  // namespace kv::sim
