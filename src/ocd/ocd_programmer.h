// The three operations of the on-chip-debug programmer, spoken through the
// session's port (its write and read) on the calling thread. None logs a
// banner; the result of a write is never looked at, only the prompt decides.
// Failures are reported by message boxes; initOcd also stores 59 OCD_ERROR.
#pragma once

#include <string_view>

namespace kv {
class CcommPort;
class Report;
}  // namespace kv

namespace kv::ocd {

// What the box's operations are handed: the port, and the register initOcd
// reports to.
struct Context {
  CcommPort& port;
  const Report& report;
};

// Checks that the box answers and connects to the target: 1 when every step
// brought a prompt, else 0.
int initOcd(const Context& ctx, std::string_view target);

// Connects and starts the target; stores no code.
void startOcdProgrammer(const Context& ctx, std::string_view target);

// Hands the line back: 1 when a prompt arrived after the escape, else 0.
int exitOcdProgrammer(const Context& ctx);

}  // namespace kv::ocd
