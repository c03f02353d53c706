/*
 * Builds candidate names from a stem and random hex digits and hands each to the caller's create
 * function, whose errno decides between another try and giving up.
 */
#include "platform/temporary_file.h"

#include <cerrno>
#include <cstdio>
#include <random>

namespace kv::platform {

namespace {

constexpr int kNameAttempts = 64;

}  // namespace

int createTemporaryFile(const std::string& stem, const std::function<int(const std::string&)>& create,
                        std::string& name) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char suffix[16];
    // Eight hex digits, .tmp and the terminator take 13 of the 16 bytes.
    std::snprintf(suffix, sizeof suffix, "%08x.tmp", static_cast<unsigned>(random()));
    std::string candidate = stem + suffix;
    const int fd = create(candidate);
    if (fd >= 0) {
      name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace kv::platform
