// The log sink every layer writes through, and the entry-point banners.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kv {

// Where the library's text goes. The sink adds nothing: each banner, frame
// and line carries its own end-of-line. The session implements it (the
// host's dataLog, or standard output and the log file); a door may install
// another one.
class LogSink {
 public:
  // The log: banners, frame lines and debug lines, unchanged. False when
  // there is nowhere to write (no virtual machine or thread environment); a
  // sink may throw its failure (a Java exception in dataLog gives 58).
  virtual bool log(std::string_view text) = 0;
  // A line the library shows its user on standard output whatever the log
  // does (a warning, the first difference of a verify).
  virtual void console(std::string_view text) = 0;

 protected:
  ~LogSink() = default;
};

// The banner of an entry point: "***** " name, each argument preceded by a
// blank, then `close` (" *****" unless the entry point's banner ends otherwise).
std::string bannerText(std::string_view name, std::initializer_list<std::string_view> args = {},
                       std::string_view close = " *****");

// Banner arguments: decimal, and hexadecimal in lower case without prefix.
std::string decimalArg(long long value);
std::string hexArg(unsigned long long value);

// The banner of the address-range entry points (program, read, verify, blank
// check, HEX write): low and high in hexadecimal, closed by four blanks and
// the stars.
std::string rangeBannerText(std::string_view name, std::uint32_t low, std::uint32_t high);

// What debug mode writes first to a Java log: "Running Drev on ", the local
// time in the C library's 24-character form and its line break, and one more.
std::string runningDrevText(std::time_t now);

}  // namespace kv
