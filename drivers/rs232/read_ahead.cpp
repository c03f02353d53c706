#include "read_ahead.h"

#include <algorithm>
#include <cstring>

namespace kv::rs232 {

std::size_t ReadAhead::read(std::span<char> buffer, char end, const Fill& fill) {
  std::size_t got = 0;
  for (;;) {
    // What is kept, up to the count or through the end character.
    const char* from = bytes_.data() + begin_;
    std::size_t n = std::min(kept(), buffer.size() - got);
    bool ended = false;
    if (end != '\0') {
      if (const void* at = std::memchr(from, end, n); at != nullptr) {
        n = static_cast<std::size_t>(static_cast<const char*>(at) - from) + 1;
        ended = true;
      }
    }
    std::copy_n(from, n, buffer.data() + got);
    got += n;
    begin_ += n;
    if (ended || got == buffer.size()) return got;
    // Nothing is kept now: the line's next characters.
    clear();
    const std::size_t filled = fill(std::span<char>(bytes_));
    if (filled == 0) return got;
    end_ = std::min(filled, bytes_.size());
  }
}

}  // namespace kv::rs232
