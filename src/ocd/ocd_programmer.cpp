/*
 * Drives the debug box through whole command sequences over the session's port. Each operation
 * makes its own Dialogue, which sends a command, reads up to the prompt and judges the answer.
 * initOcd tries the connection and then quits it, startOcdProgrammer connects and lets the target
 * run, and exitOcdProgrammer sends only the escape. The calling thread is blocked for the length
 * of the time-outs and pauses.
 */
#include "ocd/ocd_programmer.h"

#include <array>
#include <cstdint>
#include <string>

#include "comm/comm_port.h"
#include "frame/report.h"
#include "frame/status.h"
#include "ocd/ocd_dialogue.h"
#include "platform/message_box.h"
#include "platform/thread.h"

namespace kv::ocd {

namespace {

// The check in initOcd waits longer than the same steps of a start: 10000 ms against 2000 ms for
// the connection.
constexpr std::uint16_t kDebugMs = 5000;
constexpr std::uint16_t kConnectMs = 10000;
constexpr std::uint16_t kQuitMs = 5000;
constexpr std::uint16_t kEscapeMs = 1000;
constexpr std::uint16_t kStartMs = 500;
constexpr std::uint16_t kStartDebugMs = 1000;
constexpr std::uint16_t kStartConnectMs = 2000;
constexpr std::uint16_t kResetMs = 2000;
constexpr unsigned kEscapePauseMs = 500;
constexpr unsigned kGoPauseMs = 2000;

// The box's answers fit a buffer of eight characters, cleared before every
// command.
class Dialogue {
 public:
  explicit Dialogue(CcommPort& port) : port_(port) {}

  void send(std::string_view command) {
    // Without this, a "-" left by an earlier answer could pass for a new prompt.
    buffer_.fill('\0');
    port_.write(std::string(command));
  }
  // A read up to the prompt character: true when something arrived.
  bool read(std::uint16_t timeoutMs) { return port_.read(buffer_, 0, kPrompt, timeoutMs); }
  bool prompted(std::uint16_t timeoutMs) { return read(timeoutMs) && isPrompt(buffer_.data()); }
  bool exchange(std::string_view command, std::uint16_t timeoutMs) {
    send(command);
    return prompted(timeoutMs);
  }

 private:
  CcommPort& port_;
  std::array<char, 8> buffer_{};
};

void box(std::string_view caption, std::string_view text) { platform::messageBox(caption, text); }

int initFailure(const Context& ctx, std::string_view text) {
  ctx.report.setError(OCD_ERROR);
  box(kInitCaption, text);
  return 0;
}

}  // namespace

int initOcd(const Context& ctx, std::string_view target) {
  Dialogue dialogue(ctx.port);
  if (!dialogue.exchange(kDebug, kDebugMs)) return initFailure(ctx, kNoDebugPrompt);
  const auto connect = connectionCommand(target);
  if (!connect) return initFailure(ctx, kUnknownTarget);
  if (!dialogue.exchange(*connect, kConnectMs)) {
    initFailure(ctx, kNoConnectionPrompt);
    // A box that did not confirm the connection is still told to quit and sent the escape. The
    // user may therefore see two messages, and the outcome stays 0 whatever these steps bring.
    if (!dialogue.exchange(kQuit, kQuitMs)) initFailure(ctx, kNoQuitPrompt);
    exitOcdProgrammer(ctx);
    return 0;
  }
  if (!dialogue.exchange(kQuit, kQuitMs)) return initFailure(ctx, kNoQuitPrompt);
  dialogue.send(kEscape);
  // The answer to the escape is not judged: 1 is returned even when nothing arrives.
  dialogue.read(kEscapeMs);
  return 1;
}

void startOcdProgrammer(const Context& ctx, std::string_view target) {
  Dialogue dialogue(ctx.port);
  platform::sleepMs(kEscapePauseMs);
  dialogue.send(kEscape);
  platform::sleepMs(kEscapePauseMs);
  // Takes what the escape brought off the line, so that it is not read as the answer to the debug
  // command.
  dialogue.read(kStartMs);
  if (!dialogue.exchange(kDebug, kStartDebugMs)) return box(kStartCaption, kNoDebugPrompt);
  const auto connect = connectionCommand(target);
  if (!connect) return box(kInitCaption, kUnknownTarget);
  if (!dialogue.exchange(*connect, kStartConnectMs)) return box(kInitCaption, kNoConnectionPrompt);
  // Comparing commands instead of names makes "m51" match too, since the lookup has already evened
  // out the case.
  if (*connect == connectionCommand("M51") && !dialogue.exchange(kM51Reset, kResetMs)) {
    return box(kStartCaption, kNoResetPrompt);
  }
  // No prompt is awaited after this command; a fixed pause separates it from the escape.
  dialogue.send(kGo);
  platform::sleepMs(kGoPauseMs);
  dialogue.send(kEscape);
}

int exitOcdProgrammer(const Context& ctx) {
  Dialogue dialogue(ctx.port);
  dialogue.send(kEscape);
  platform::sleepMs(kEscapePauseMs);
  return dialogue.read(kStartMs) ? 1 : 0;
}

}  // namespace kv::ocd
