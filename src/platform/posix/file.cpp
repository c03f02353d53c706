#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kv::platform {

namespace {

// Whether a process holds the FIFO open for writing. A non-blocking open for
// reading succeeds either way, and a read would then take the data; tee
// copies without taking, and tells "no writer" (0) from "a writer, nothing
// sent yet" (EAGAIN) from "data waiting" (1).
bool hasWriter(int fifo) {
  int probe[2];
  if (::pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const ssize_t copied = ::tee(fifo, probe[1], 1, SPLICE_F_NONBLOCK);
  const int error = errno;
  ::close(probe[0]);
  ::close(probe[1]);
  return copied > 0 || (copied < 0 && error == EAGAIN);
}

int flagsOf(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return O_RDONLY;
    case FileAccess::replace:
      return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace

int openFile(const char* path, FileAccess access) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  // Without O_NONBLOCK, open itself waits: for a FIFO's other end, for a
  // terminal's carrier. A FIFO opened for writing fails with ENXIO at once
  // when no process reads it.
  const int fd = ::open(path, flagsOf(access) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat status {};
  int error = 0;
  if (::fstat(fd, &status) != 0) {
    error = errno;
  } else if (S_ISFIFO(status.st_mode) && access == FileAccess::read && !hasWriter(fd)) {
    error = ENXIO;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace kv::platform
