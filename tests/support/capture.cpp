/*
 * Points a descriptor at a temporary file until the first take() restores it and reads the file
 * back. A negative saved_ marks that as done, so the destructor can call take() again harmlessly.
 */
#include "support/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv::test {

CapturedFd::CapturedFd(int fd) : fd_(fd) {
  // Flushes text buffered earlier, which would otherwise land in the capture.
  std::fflush(nullptr);
  char name[] = "/tmp/kv-capture-XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) std::abort();
  path_ = name;
  saved_ = dup(fd_);
  dup2(file, fd_);
  close(file);
}

CapturedFd::~CapturedFd() { take(); }

std::string CapturedFd::take() {
  if (saved_ < 0) return {};
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  saved_ = -1;
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path_.c_str());
  return text.str();
}

}  // namespace kv::test
