/*
 * Collects text in a 64 KB buffer, flushes it to the descriptor when full, and lets commit do the
 * last flush, the close and the replacement in that order. The first write error sticks: later
 * writes are dropped and commit returns false, leaving the destructor to abandon the replacement.
 */
#include "image/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv::image {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

ReplacingFile::ReplacingFile(std::string_view target)
    : replacement_(platform::beginReplacement(target)), fd_(replacement_.fd), error_(replacement_.error) {
  if (fd_) buffer_.resize(kBufferSize);
}

ReplacingFile::~ReplacingFile() {
  if (committed_) return;
  fd_.reset();
  platform::abandonReplacement(replacement_);
}

void ReplacingFile::write(std::string_view text) {
  if (!fd_ || failed_) return;
  while (!text.empty()) {
    if (used_ == buffer_.size() && !flush()) return;
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

bool ReplacingFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_.get(), buffer_.data() + done, used_ - done);
    // A signal interrupted the call before it wrote anything, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return true;
}

bool ReplacingFile::commit() {
  if (!fd_ || failed_ || !flush()) return false;
  // Closing can report a delayed write error, so it has to succeed before the target is replaced.
  if (!fd_.reset()) {
    error_ = errno;
    return false;
  }
  if (!platform::completeReplacement(replacement_)) {
    error_ = errno;
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace kv::image
