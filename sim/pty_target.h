// A simulated target behind a real pseudo-terminal: the library opens the
// terminal's path as it would open a serial adapter, and a target model
// (target_model.h) answers on the other side.
//
// The target serves from a thread of its own. It can throttle both directions
// to a baud rate (ten bits a character), so that a pty paces bytes like a real
// line, and inject faults on request. Every wait it offers has a limit.
//
//   kv::sim::PtyTarget target(std::make_unique<kv::sim::EchoModel>());
//   OpenRS232(target.path().c_str(), 115200, 0, 8, 0);
//   target.dropNextReply();
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "sim/target_model.h"

namespace kv::sim {

struct PtyOptions {
  // Characters per second are baud / 10; 0 passes bytes as fast as the pty
  // does.
  unsigned baud = 0;

  // Standing faults, acting from the first reply on (kvisp-sim's command
  // line); the per-reply faults below add to them.
  std::size_t dropFirst = 0;                // the first N replies are dropped
  std::chrono::milliseconds replyDelay{0};  // every reply leaves this much later
  double garbleRate = 0.0;                  // each character of a reply changed with this probability
  std::uint32_t garbleSeed = 1;             // the choice of characters, so that a session repeats
  std::size_t hangUpAfter = 0;              // hang up once N replies have been sent (0: never)
  bool silent = false;                      // no reply at all
  std::size_t silentAfter = 0;              // no reply once N replies have been sent (0: never)
};

// A file descriptor that is closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

class PtyTarget {
 public:
  // Opens the pty pair and starts serving. Throws std::system_error when the
  // system has no pty to give.
  explicit PtyTarget(std::unique_ptr<TargetModel> model, PtyOptions options = {});
  // Stops serving and closes the pty.
  ~PtyTarget();
  PtyTarget(const PtyTarget&) = delete;
  PtyTarget& operator=(const PtyTarget&) = delete;

  // The terminal to open (/dev/pts/N).
  [[nodiscard]] const std::string& path() const { return path_; }

  // Faults, each acting on the next reply the model produces (calling one
  // twice acts on two replies).
  void dropNextReply();
  // The next reply leaves only after `delay`; replies behind it wait too.
  void delayNextReply(std::chrono::milliseconds delay);
  // `characters` characters of the next reply, anywhere in it, each arrive
  // changed (the lowest bit flipped: "U" becomes "T"); which ones follows the
  // garble seed.
  void garbleNextReply(std::size_t characters = 1);
  // Hangs the line up at once: the library's reads and writes fail from then
  // on, and nothing more is sent. False when the serving thread has not done
  // so within `limit` (it still does, later).
  [[nodiscard]] bool closeLine(std::chrono::milliseconds limit);

  // Sends text that no frame asked for (throttled, never faulted).
  void send(std::string text);

  // Everything the model has been given so far.
  [[nodiscard]] std::string received() const;
  // Waits until at least `bytes` bytes have reached the model.
  bool waitReceived(std::size_t bytes, std::chrono::milliseconds limit) const;
  // Waits until every queued reply has been written to the line.
  bool waitSent(std::chrono::milliseconds limit) const;

  // How often the serving loop has woken: a target with nothing to do sleeps.
  [[nodiscard]] std::size_t servePasses() const {
    std::lock_guard lock(mutex_);
    return passes_;
  }

  // What has crossed the line, as the target counts it.
  struct LineStats {
    std::size_t in = 0;   // characters from the library, all so far
    std::size_t out = 0;  // characters to the library
    // Paced lines: the time the line and the device were busy, exchange by
    // exchange (from a frame's first character to its last reply's last):
    // what the run would have taken if the library took no time of its own.
    std::chrono::nanoseconds modelled{0};
    // The last exchange: when the first character of the last frame after a
    // quiet line began to arrive, and when the last character of the last
    // reply was written (the steady clock; paced lines only).
    std::chrono::steady_clock::time_point inputStarted;
    std::chrono::steady_clock::time_point outputEnded;
  };
  [[nodiscard]] LineStats lineStats() const;

  // Runs `f` on the model while the target is not using it.
  template <class F>
  auto withModel(F&& f) {
    std::lock_guard lock(mutex_);
    return f(*model_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Output {
    std::string text;
    std::size_t sent = 0;
    Clock::time_point due;
  };

  void serve();
  void wake() const;
  // Under the lock; each returns the time it next needs attention.
  Clock::time_point deliverHeld(Clock::time_point now);
  // replyEnds: the time returned is that of a reply's last characters.
  Clock::time_point writeDue(Clock::time_point now, bool& wantWrite, bool& replyEnds);
  void readLine(Clock::time_point now);
  // The time `characters` characters take on the paced line.
  [[nodiscard]] Clock::duration lineTime(std::size_t characters) const;
  void deliver(const std::string& bytes, Clock::time_point now);
  void garbleAnywhere(std::string& reply, std::size_t characters);
  void queue(std::string text, Clock::time_point due);

  std::unique_ptr<TargetModel> model_;
  const std::int64_t baud_;       // zero when not throttled
  const std::size_t chunk_;       // characters read from the line per step when throttled
  const std::size_t outputStep_;  // characters written per wake-up when throttled
  Fd master_;
  Fd slave_;  // kept open so that the line stays up while the library reopens it
  Fd wake_;
  std::string path_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool closeRequested_ = false;
  bool lineClosed_ = false;
  std::string received_;
  std::string held_;  // read from the line, still "on the wire" when throttled
  Clock::time_point heldUntil_;
  // When the library's next bytes were first seen waiting while others were
  // still on the wire: where they start, however late the loop reads them.
  std::optional<Clock::time_point> inputWaitingSince_;
  std::deque<Output> output_;
  // Adds an exchange's time to the modelled time.
  void endExchange(Clock::time_point end);
  LineStats stats_;
  std::optional<Clock::time_point> exchangeStart_;  // of the exchange on the line, paced only
  Clock::time_point lineFreeAt_;                    // when the last character written has crossed the line
  bool lineStalled_ = false;                        // the reader left the line full
  std::size_t dropReplies_ = 0;
  std::chrono::milliseconds delayNext_{0};
  std::size_t garbleNext_ = 0;
  const PtyOptions standing_;
  std::mt19937 garbler_;
  std::size_t repliesQueued_ = 0;
  bool hangUpPending_ = false;
  std::size_t passes_ = 0;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace kv::sim
