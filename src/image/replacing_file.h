// A file written beside its target and renamed over it only once it is whole,
// so a failure never leaves a half-written file where an earlier one stood.
// Only a regular file (or a target not there yet) is replaced so: a device,
// a FIFO or a socket is written in place, as any program writing it would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "image/unique_fd.h"

namespace kv::image {

class ReplacingFile {
 public:
  // Creates a uniquely named temporary file in the target's directory (a
  // symbolic link is followed to the file it names). An existing target that
  // may not be written is refused, as opening it for writing would be; its
  // permission bits are carried over to the new file. An existing target that
  // is neither a regular file nor a directory is opened for writing itself.
  explicit ReplacingFile(std::string_view target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~ReplacingFile();

  [[nodiscard]] bool isOpen() const { return static_cast<bool>(fd_); }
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
  bool committed_ = false;
};

}  // namespace kv::image
