// The one log sink, and the entry-point banners written through it.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kv {

// Hands the text, unchanged, to the host's dataLog when the session logs to
// Java, else to standard output and the open log file. False without a VM or
// a thread environment. A Java exception in dataLog throws 58.
bool logText(std::string_view text);

// Debug mode is on (a register exists and its flag is set).
bool debugMode();

// With debug mode on: an end-of-line, the banner text, an end-of-line.
void logBanner(std::string_view text);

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
