// A file written beside its target and renamed over it only once it is whole,
// so a failure never leaves a half-written file where an earlier one stood.
// Only a regular file of one name (or a target not there yet) is replaced so:
// a device, a FIFO, a socket or a file with other hard links is written in
// place, as any program writing it would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "image/unique_fd.h"

namespace kv::image {

class ReplacingFile {
 public:
  // Creates a uniquely named temporary file in the target's directory (a
  // symbolic link is followed to the path it names, also when nothing is
  // there yet). An existing target that may not be written is refused, as
  // opening it for writing would be; its owner and group (where the process
  // may give them) and its permission bits are carried over to the new file.
  // An existing target that is not a regular file of one name is opened for
  // writing itself, never waiting for it (a FIFO without a reader fails).
  explicit ReplacingFile(std::string_view target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~ReplacingFile();

  [[nodiscard]] bool isOpen() const { return static_cast<bool>(fd_); }
  // The system's reason (errno) of the last failure: of the open, a write or
  // the commit.
  [[nodiscard]] int error() const { return error_; }
  // Buffered; a write error is kept and reported by commit.
  void write(std::string_view text);
  // Writes what is buffered, closes and renames over the target (when there
  // is a temporary file).
  bool commit();

 private:
  bool flush();

  std::string target_;
  std::string temporary_;
  UniqueFd fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
  bool committed_ = false;
};

}  // namespace kv::image
