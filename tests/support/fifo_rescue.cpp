#include "support/fifo_rescue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kv::test {

FifoRescue::FifoRescue(std::string path, bool callReads, std::chrono::seconds limit) : path_(std::move(path)) {
  EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  watch_ = std::thread([this, callReads, limit] {
    std::unique_lock lock(mutex_);
    if (done_.wait_for(lock, limit, [this] { return finished_; })) return;
    // A call waiting to read is freed by a writer, one waiting to write by a
    // reader; both opens return at once as the call waits on the other side.
    // The writer goes again at once, so the reader then sees the end of the
    // file; the reader stays, so the writer's lines have somewhere to go.
    otherEnd_ = ::open(path_.c_str(), (callReads ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (callReads && otherEnd_ >= 0) otherEnd_ = (::close(otherEnd_), -1);
    rescued_ = true;
  });
}

bool FifoRescue::rescued() {
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  if (watch_.joinable()) watch_.join();
  return rescued_;
}

FifoRescue::~FifoRescue() {
  rescued();
  if (otherEnd_ >= 0) ::close(otherEnd_);
}

}  // namespace kv::test
