// Captures what the process writes to its standard output or error (file
// descriptor level, so the library's and the JVM's writes are included).
#pragma once

#include <string>

namespace kv::test {

class CapturedFd {
 public:
  explicit CapturedFd(int fd);  // 1 or 2
  ~CapturedFd();
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;
  // Stops capturing and returns what was written.
  std::string take();

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
};

}  // namespace kv::test
