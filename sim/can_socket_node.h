// A simulated CAN node on a socket that carries struct can_frame records, one
// to a datagram (a socketpair(AF_UNIX, SOCK_SEQPACKET) standing in for a CAN
// bus where the kernel has no AF_CAN): the node's own thread takes each frame
// and writes its answers back.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/can_node.h"

namespace kv::sim {

class CanSocketNode {
 public:
  // Serves the node on `fd` (owned from now on) until destroyed.
  CanSocketNode(std::unique_ptr<CanNode> node, int fd);
  ~CanSocketNode();
  CanSocketNode(const CanSocketNode&) = delete;
  CanSocketNode& operator=(const CanSocketNode&) = delete;

  // Runs `f` on the node while it is not serving a frame.
  template <class F>
  auto withNode(F&& f) {
    std::lock_guard lock(mutex_);
    return f(*node_);
  }

 private:
  void serve();

  std::unique_ptr<CanNode> node_;
  int fd_;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace kv::sim
