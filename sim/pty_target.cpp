#include "sim/pty_target.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <numeric>
#include <system_error>
#include <utility>
#include <vector>

namespace kv::sim {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Characters written to the line per wake-up when paced: about a quarter of a
// millisecond's worth. Only the last character of a reply is written the
// moment it is due; the others may be a step late, never early.
std::size_t outputStepOf(unsigned baud) { return std::max<std::size_t>(1, baud / 40'000); }

// How early the serving loop wakes for the end of a reply.
constexpr auto kReplyEndSpin = std::chrono::microseconds(100);

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset() {
  if (fd_ >= 0) ::close(release());
}

PtyTarget::PtyTarget(std::unique_ptr<TargetModel> model, PtyOptions options)
    : model_(std::move(model)),
      baud_(options.baud),
      // About a millisecond of characters per step, at least one.
      chunk_(std::max<std::size_t>(1, options.baud / 10'000)),
      outputStep_(outputStepOf(options.baud)),
      dropReplies_(options.dropFirst),
      standing_(options),
      garbler_(options.garbleSeed) {
  master_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master_) fail("posix_openpt");
  if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) fail("unlockpt");
  std::array<char, 128> name{};
  if (::ptsname_r(master_.get(), name.data(), name.size()) != 0) fail("ptsname");
  path_ = name.data();
  slave_ = Fd(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_) fail("open pty");
  // Raw from the start: nothing the library writes before it sets the line
  // up may be echoed back or cooked.
  termios tio{};
  if (::tcgetattr(slave_.get(), &tio) != 0) fail("tcgetattr");
  ::cfmakeraw(&tio);
  if (::tcsetattr(slave_.get(), TCSANOW, &tio) != 0) fail("tcsetattr");
  wake_ = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_) fail("eventfd");
  thread_ = std::thread([this] { serve(); });
}

PtyTarget::~PtyTarget() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
}

void PtyTarget::wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
}

void PtyTarget::dropNextReply() {
  std::lock_guard lock(mutex_);
  ++dropReplies_;
}

void PtyTarget::delayNextReply(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delayNext_ = delay;
}

void PtyTarget::garbleNextReply(std::size_t characters) {
  std::lock_guard lock(mutex_);
  garbleNext_ = characters;
}

bool PtyTarget::closeLine(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (lineClosed_) return true;
  closeRequested_ = true;
  wake();
  // The serving thread closes the fds itself: a pty hangs up only when the
  // last reference goes, and its poll holds one.
  return changed_.wait_for(lock, limit, [&] { return lineClosed_; });
}

void PtyTarget::send(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (!lineClosed_ && !closeRequested_) queue(std::move(text), Clock::now());
  }
  wake();
}

PtyTarget::LineStats PtyTarget::lineStats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void PtyTarget::endExchange(Clock::time_point end) {
  if (!exchangeStart_) return;
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(end - *exchangeStart_);
  stats_.modelled += took;
  exchangeStart_.reset();
}

std::string PtyTarget::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool PtyTarget::waitReceived(std::size_t bytes, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= bytes; });
}

bool PtyTarget::waitSent(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return output_.empty(); });
}

void PtyTarget::queue(std::string text, Clock::time_point due) {
  if (!text.empty()) output_.push_back({std::move(text), 0, due});
}

void PtyTarget::garbleAnywhere(std::string& reply, std::size_t characters) {
  // Nothing drawn for a reply left alone: --garble's choices stay those of its seed.
  if (characters == 0) return;
  // A damaged digit in the middle of a reply is what a line does; only the
  // first characters would spare the data.
  std::vector<std::size_t> at(reply.size());
  std::iota(at.begin(), at.end(), std::size_t{0});
  std::shuffle(at.begin(), at.end(), garbler_);
  for (std::size_t i = 0; i < std::min(characters, at.size()); ++i)
    reply[at[i]] = static_cast<char>(reply[at[i]] ^ 0x01);
}

void PtyTarget::deliver(const std::string& bytes, Clock::time_point now) {
  // The host speaks again after the last reply the line was to carry: it
  // finds the line hung up, once that reply has left.
  if (hangUpPending_) return;
  if (standing_.hangUpAfter != 0 && repliesQueued_ >= standing_.hangUpAfter) {
    hangUpPending_ = true;
    return;
  }
  received_ += bytes;
  changed_.notify_all();
  Replies replies;
  model_->receive(bytes, replies);
  for (std::size_t index = 0; index < replies.size(); ++index) {
    auto& reply = replies[index];
    if (standing_.silent || (standing_.silentAfter != 0 && repliesQueued_ >= standing_.silentAfter)) continue;
    if (dropReplies_ > 0) {
      --dropReplies_;
      continue;
    }
    garbleAnywhere(reply, std::exchange(garbleNext_, 0));
    if (standing_.garbleRate > 0.0) {
      std::bernoulli_distribution changed(std::min(standing_.garbleRate, 1.0));
      for (char& c : reply) {
        if (changed(garbler_)) c = static_cast<char>(c ^ 0x01);
      }
    }
    // The device's own time counts on a paced line only.
    const auto device = baud_ != 0 ? model_->readyAfter(index) : std::chrono::nanoseconds::zero();
    queue(std::move(reply),
          now + device + standing_.replyDelay + std::exchange(delayNext_, std::chrono::milliseconds::zero()));
    ++repliesQueued_;
  }
}

PtyTarget::Clock::time_point PtyTarget::deliverHeld(Clock::time_point now) {
  if (held_.empty()) return Clock::time_point::max();
  if (now < heldUntil_) return heldUntil_;
  const std::string bytes = std::exchange(held_, {});
  // The answer is due when the last byte arrived, not when the loop woke.
  deliver(bytes, heldUntil_);
  return Clock::time_point::max();
}

PtyTarget::Clock::duration PtyTarget::lineTime(std::size_t characters) const {
  // Rounded up: the simulated line is never faster than the real one.
  const auto bits = static_cast<std::int64_t>(characters) * 10'000'000'000LL;
  return std::chrono::nanoseconds((bits + baud_ - 1) / baud_);
}

PtyTarget::Clock::time_point PtyTarget::writeDue(Clock::time_point now, bool& wantWrite, bool& replyEnds) {
  wantWrite = false;
  replyEnds = false;
  while (!output_.empty() && master_) {
    auto& out = output_.front();
    const std::size_t left = out.text.size() - out.sent;
    std::size_t step = left;
    // Where the next character starts on the wire: once the one before it
    // has left, or when its reply is due. A character reaches the reader only
    // when all of it has crossed the line: the n-th from the start leaves at
    // start + n character times, never earlier.
    if (lineStalled_ && baud_ != 0) {
      // A reader that left the line full: the line runs again from when it
      // could, rather than catch up.
      lineFreeAt_ = std::max(lineFreeAt_, now);
      lineStalled_ = false;
    }
    const auto start = std::max(out.due, lineFreeAt_);
    if (baud_ == 0 && now < out.due) return out.due;
    if (baud_ != 0) {
      if (now < start + lineTime(1)) {
        replyEnds = left <= outputStep_;
        return start + lineTime(std::min(left, outputStep_));
      }
      // At least one, and none early: lineTime(n) is at most n x lineTime(1).
      step = std::min(left, static_cast<std::size_t>((now - start) / lineTime(1)));
    }
    const ssize_t n = ::write(master_.get(), out.text.data() + out.sent, step);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      wantWrite = true;
      lineStalled_ = true;
      break;
    }
    if (n <= 0) {  // the line is gone: nobody can receive the rest
      output_.clear();
      break;
    }
    out.sent += static_cast<std::size_t>(n);
    stats_.out += static_cast<std::size_t>(n);
    if (baud_ != 0) lineFreeAt_ = start + lineTime(static_cast<std::size_t>(n));
    if (out.sent == out.text.size()) {
      output_.pop_front();
      if (output_.empty()) {
        stats_.outputEnded = Clock::now();
        if (baud_ != 0) endExchange(lineFreeAt_);
      }
    }
  }
  if (output_.empty()) changed_.notify_all();
  // At once: the serving loop hangs up before it waits again (once: a line
  // hung up has nothing more to do).
  if (output_.empty() && hangUpPending_ && !lineClosed_) return now;
  return Clock::time_point::max();
}

void PtyTarget::readLine(Clock::time_point now) {
  std::array<char, 4096> buffer{};
  const std::size_t want = baud_ != 0 ? chunk_ : buffer.size();
  const ssize_t n = ::read(master_.get(), buffer.data(), want);
  if (n <= 0) return;
  std::string bytes(buffer.data(), static_cast<std::size_t>(n));
  // Bytes that were already waiting follow the previous ones on the wire at
  // once; bytes after a pause start when they came.
  const auto arrived = inputWaitingSince_.value_or(now);
  inputWaitingSince_.reset();
  // An exchange that got no reply ended with its frame.
  if (baud_ != 0 && arrived > heldUntil_ && output_.empty()) endExchange(heldUntil_);
  stats_.in += bytes.size();
  if (baud_ == 0) {
    deliver(bytes, now);
    return;
  }
  held_ = std::move(bytes);
  if (arrived > heldUntil_) stats_.inputStarted = arrived;  // after a quiet line
  if (!exchangeStart_) exchangeStart_ = std::max(arrived, heldUntil_);
  heldUntil_ = std::max(arrived, heldUntil_) + lineTime(static_cast<std::size_t>(n));
  // What the read left behind was waiting already: it follows on the wire
  // even if a loaded machine makes the loop look again only later.
  int pending = 0;
  if (::ioctl(master_.get(), FIONREAD, &pending) == 0 && pending > 0) inputWaitingSince_ = now;
}

void PtyTarget::serve() {
  // A paced line wakes when a character is due, not up to the default 50 us
  // later.
  if (baud_ != 0) ::prctl(PR_SET_TIMERSLACK, 1UL);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (hangUpPending_ && output_.empty()) closeRequested_ = true;
    if (closeRequested_ && !lineClosed_) {
      output_.clear();
      held_.clear();
      master_.reset();
      slave_.reset();
      lineClosed_ = true;
      changed_.notify_all();
    }
    const auto now = Clock::now();
    bool wantWrite = false;
    bool replyEnds = false;
    // Delivery first: the replies it queues may be due at once.
    const auto heldNext = deliverHeld(now);
    const auto writeNext = writeDue(now, wantWrite, replyEnds);
    const auto next = std::min(heldNext, writeNext);
    // The last characters of a reply leave the moment they are due, since
    // the host waits for them: a timer wakes the loop tens of microseconds
    // late, so it wakes a little early and waits out the rest on the clock.
    // So does the arrival of a burst's last characters, whose answer may be
    // due at once (a boot loader's "." after a record).
    const bool lastInput = baud_ != 0 && !held_.empty() && !inputWaitingSince_;
    const bool exact = (replyEnds && writeNext <= heldNext) || (lastInput && heldNext <= writeNext);
    if (exact && next - now <= kReplyEndSpin) {
      lock.unlock();
      while (Clock::now() < next) {
        // nothing: a few tens of microseconds
      }
      lock.lock();
      continue;
    }
    // While bytes are held "on the wire", the line takes no more: the
    // library's writes back up as on a slow line.
    // It still watches for more, once, to know when the next bytes came.
    const bool wantRead = master_ && (held_.empty() || !inputWaitingSince_);
    std::array<pollfd, 2> fds{
        {{wake_.get(), POLLIN, 0},
         {master_ ? master_.get() : -1, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0}}};
    timespec wait{};
    timespec* limit = nullptr;
    if (next != Clock::time_point::max()) {
      const auto left = std::max((exact ? next - kReplyEndSpin : next) - now, Clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      limit = &wait;
    }
    lock.unlock();
    const int ready = ::ppoll(fds.data(), fds.size(), limit, nullptr);
    lock.lock();
    ++passes_;
    if (ready <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto n = ::read(wake_.get(), &count, sizeof count);
    }
    if ((fds[1].revents & POLLIN) != 0 && master_) {
      if (held_.empty()) {
        readLine(Clock::now());
      } else if (!inputWaitingSince_) {
        inputWaitingSince_ = Clock::now();
      }
    }
  }
}

}  // namespace kv::sim
