// A FIFO with nobody at its other end, and a watch over a call that must not
// wait on it: if the call is still in its open after a generous limit, the
// watch opens the other end itself so that the call (and the test) can end,
// and says so. A test then fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kv::test {

class FifoRescue {
 public:
  // Makes the FIFO at `path`; `callReads` tells which end the call opens.
  FifoRescue(std::string path, bool callReads, std::chrono::seconds limit = std::chrono::seconds(20));
  ~FifoRescue();
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

  // Ends the watch; true when the watch had to open the other end.
  bool rescued();

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool rescued_ = false;
  int otherEnd_ = -1;
  std::thread watch_;
};

}  // namespace kv::test
