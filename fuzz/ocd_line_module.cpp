// A serial module for the fuzzing of the debug box's answers: it answers the
// reads from a script the fuzz target hands it (FuzzOcdAnswers), as a serial
// module must: up to and with the end character, never more than
// KV_READ_MAX_CHARS, and nothing received is a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver_abi.h"

namespace {

std::vector<std::string> answers;
std::size_t next = 0;

}  // namespace

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT void FuzzOcdAnswers(const std::string* script, std::size_t count) {
  answers.assign(script, script + count);
  next = 0;
}

KV_EXPORT std::size_t FuzzOcdReads() { return next; }

KV_EXPORT int32_t OpenRS232(const char*, int32_t, uint8_t, uint8_t, uint8_t) { return 1; }
KV_EXPORT int32_t WriteRS232(const char* text) { return text != nullptr ? 1 : 0; }

KV_EXPORT int32_t ReadRS232(char* buffer, int32_t count, char endChar, uint16_t /*timeoutMs*/) {
  buffer[0] = '\0';
  const std::string answer = next < answers.size() ? answers[next] : std::string();
  ++next;
  std::size_t n = std::min<std::size_t>(answer.size(), KV_READ_MAX_CHARS);
  if (count > 0) n = std::min(n, static_cast<std::size_t>(count));
  if (endChar != '\0') {
    const std::size_t end = answer.find(endChar);
    if (end != std::string::npos) n = std::min(n, end + 1);
  }
  std::memcpy(buffer, answer.data(), n);
  buffer[n] = '\0';
  return n > 0 ? 1 : 0;
}

KV_EXPORT int32_t ClearDtr(void) { return 1; }
KV_EXPORT int32_t SetDtr(void) { return 1; }
KV_EXPORT int32_t ClearRts(void) { return 1; }
KV_EXPORT int32_t SetRts(void) { return 1; }
KV_EXPORT int32_t Close(void) { return 1; }
