// A file written beside its target and moved over it only once it is whole,
// buffered; platform/replacement.h has which targets are replaced so and
// which are written in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "image/unique_fd.h"
#include "platform/replacement.h"

namespace kv::image {

class ReplacingFile {
 public:
  // Opens the temporary file beside the target, or the target itself
  // (platform::beginReplacement).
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

  platform::Replacement replacement_;
  UniqueFd fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
  bool committed_ = false;
};

}  // namespace kv::image
