// The one log sink, and the entry-point banners written through it.
#pragma once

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

}  // namespace kv
