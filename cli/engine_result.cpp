/*
 * Reads the engine's last result text as a number, checking each character before it converts.
 */
#include "engine_result.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "kvjniisp.h"

namespace kvisp {

std::optional<std::uint32_t> resultNumber(int base) {
  const char* result = ispGetLastResult();
  const std::string_view text = result != nullptr ? result : "";
  if (text.empty()) return std::nullopt;
  // strtoull alone would also accept leading blanks, a sign or a 0x prefix, and would stop without
  // an error at trailing text.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (base == 16 ? std::isxdigit(u) == 0 : std::isdigit(u) == 0) return std::nullopt;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(result, nullptr, base);
  if (errno != 0 || value > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace kvisp
