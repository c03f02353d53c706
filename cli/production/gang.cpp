/*
 * Runs one child kvisp per station and follows them all from a single poll loop in run(). start()
 * forks a child with two pipes; readFrom() cuts what comes back into lines, line() folds each
 * event into the station's state and publishes it, and reap() collects the exit status once both
 * pipes are closed. With repeat, reap() also moves a station through probing for the next board.
 * Listeners are called on run()'s thread; other threads reach in only through interrupt() and
 * snapshot(), so the states are guarded by stateMutex_ and the interrupts counted in an atomic.
 */
#include "production/gang.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "exit_codes.h"

extern char** environ;

namespace kvisp::production {

namespace {

using Clock = std::chrono::steady_clock;
// Both the longest wait in poll and the least time between two ticks to the listeners.
constexpr auto kTick = std::chrono::milliseconds(200);
// Stands in for a station's index in the gang's own events; the listeners compare with the same
// value.
constexpr std::size_t kNoStation = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kLongestLine = 1 << 20;  // a station that writes more without an end of line is cut

// With repeat a station goes run, probeGone, probeBack and back to run; done is final, and run()
// returns when every slot has it.
enum class Mode { run, probeGone, probeBack, done };

// The environment of a station's kvisp: this one's, with the station's settings.
std::vector<std::string> environmentFor(const Station& station) {
  const auto settings = stationEnvironment(station);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    // The "=" belongs to the comparison: a setting A replaces "A=1" but leaves "AB=1" alone.
    for (const auto& [key, value] : settings) replaced = replaced || entry.starts_with(key + "=");
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : settings) env.push_back(std::string(key).append("=").append(value));
  return env;
}

// The array execve wants, ended by a null pointer. It points into the strings themselves, so texts
// must stay alive and unchanged while it is used.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  p.reserve(texts.size() + 1);
  for (auto& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Setting -1 makes a second call harmless, and tells run() that this pipe has reached its end.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// A station's place in the gang, with its present child if it has one (pid > 0). Only state is
// shared with other threads and needs stateMutex_; the rest belongs to run()'s thread.
struct Gang::Slot {
  std::size_t index = 0;
  StationState state;
  Mode mode = Mode::run;
  bool probing = false;  // the running child is a probe for the next board
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string outBuffer;
  std::string errBuffer;
  std::string lastError;  // the child's last line on standard error
  // When the child last wrote a full line, on either pipe; run() measures the silence from here.
  Clock::time_point lastSign;
  Clock::time_point nextProbe;
  bool silenced = false;  // killed for giving no sign of life
};

Gang::Gang(std::vector<Station> stations, GangOptions options)
    : stations_(std::move(stations)), options_(std::move(options)) {
  // Non-blocking at both ends: run() drains the pipe until a read fails, and interrupt() must not
  // hang on a full one.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
  for (std::size_t i = 0; i < stations_.size(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->index = i;
    slot->state.name = stations_[i].name;
    slots_.push_back(std::move(slot));
  }
}

// Children are still alive here only when run() was left by an exception. The negative pid kills
// the child's whole group, and waitpid then leaves no zombie.
Gang::~Gang() {
  for (auto& slot : slots_) {
    if (slot->pid > 0) {
      ::kill(-slot->pid, SIGKILL);
      ::waitpid(slot->pid, nullptr, 0);
    }
    closeFd(slot->out);
    closeFd(slot->err);
  }
  closeFd(wake_[0]);
  closeFd(wake_[1]);
}

void Gang::interrupt() {
  // Counted before the byte is written, so that run(), once woken, finds the new count. If the
  // pipe is full the write fails, but then a wake-up is already waiting.
  ++interrupts_;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
}

std::vector<StationState> Gang::snapshot() const {
  const std::lock_guard lock(stateMutex_);
  std::vector<StationState> states;
  states.reserve(slots_.size());
  for (const auto& slot : slots_) states.push_back(slot->state);
  return states;
}

// Starts the station's kvisp, for a run or for a probe. Arguments, environment and pointer arrays
// are all built before the fork, because the child of a threaded process may not allocate memory
// until exec.
void Gang::start(Slot& slot, bool probe) {
  const Station& station = stations_[slot.index];
  std::vector<std::string> args = {options_.program, "--json"};
  const auto own = stationArguments(station);
  args.insert(args.end(), own.begin(), own.end());
  const auto& shared = probe ? options_.probeArguments : options_.arguments;
  args.insert(args.end(), shared.begin(), shared.end());
  std::vector<std::string> env = environmentFor(station);
  auto argv = pointers(args);
  auto envp = pointers(env);

  // Close-on-exec keeps these ends out of the other stations' children; a write end held there
  // would keep this pipe from reaching its end. The copies dup2 makes do not have the flag and
  // survive exec.
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only what is safe between fork and exec. A group of its own: the
    // terminal's Ctrl-C reaches the gang, which passes it on once.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the gang gone: stop after the block
    // If the gang died before prctl took effect, its death signal will not come; a changed parent
    // shows that.
    if (::getppid() != parent) ::_exit(kFailure);
    // A blocked signal stays blocked through exec, so the mask is cleared or the child might not
    // get the gang's SIGINT.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. Standard error is the pipe by now, so this line becomes the
    // station's lastError, which finished() can give as the reason.
    constexpr const char kCannot[] = "kvisp gang: cannot start the station's kvisp\n";
    [[maybe_unused]] const auto w = ::write(STDERR_FILENO, kCannot, sizeof kCannot - 1);
    ::_exit(kFailure);
  }
  // Saved before the closes, which may change errno. The parent has to close its write ends, or
  // its reads would not see the end when the child exits.
  const int forkError = errno;
  ::close(out[1]);
  ::close(err[1]);
  if (devNull >= 0) ::close(devNull);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error(std::string("cannot start a station: ") + std::strerror(forkError));
  }
  ::setpgid(pid, pid);  // also here: no signal may reach it before its own call
  slot.pid = pid;
  slot.out = out[0];
  slot.err = err[0];
  slot.outBuffer.clear();
  slot.errBuffer.clear();
  slot.lastError.clear();
  slot.silenced = false;
  slot.probing = probe;
  slot.lastSign = Clock::now();
  // A probe leaves mode alone, since reap() needs it to tell which answer was awaited, and keeps
  // the last run's state on show.
  if (!probe) {
    slot.mode = Mode::run;
    const std::lock_guard lock(stateMutex_);
    slot.state.phase = "starting";
  }
}

void Gang::publish(std::size_t index, const Json& e) {
  StationState copy;
  {
    const std::lock_guard lock(stateMutex_);
    // Copied under the lock but handed out without it, so a listener may call snapshot() without a
    // deadlock.
    copy = slots_[index]->state;
  }
  for (auto* l : listeners_) l->event(index, copy, e);
}

void Gang::publishGang(const Json& e) {
  const StationState none;
  for (auto* l : listeners_) l->event(kNoStation, none, e);
}

void Gang::line(Slot& slot, std::string_view text, bool fromStderr) {
  // Any full line is a sign of life, even an empty one or one on standard error.
  slot.lastSign = Clock::now();
  if (fromStderr) {
    if (!text.empty()) slot.lastError = std::string(text);
    return;
  }
  // A probe's events are dropped: only its exit status counts.
  if (slot.probing || text.empty()) return;
  Json e = Json::parse(text, nullptr, false);
  // Valid JSON such as 42 is turned into a warning too, as only an object can take the "station"
  // field below.
  if (e.is_discarded() || !e.is_object())
    e = warningEvent("the station wrote a line that is no event: " + std::string(text));
  e["station"] = slot.state.name;
  {
    const std::lock_guard lock(stateMutex_);
    applyEvent(slot.state, e);
  }
  publish(slot.index, e);
}

// Does a single read, which does not block because poll has just reported the descriptor. At the
// end of the pipe, an unfinished last line is still passed on before the descriptor is closed.
void Gang::readFrom(Slot& slot, int fd) {
  const bool isErr = fd == slot.err;
  std::string& buffer = isErr ? slot.errBuffer : slot.outBuffer;
  char chunk[8192];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    if (!buffer.empty()) line(slot, buffer, isErr);
    buffer.clear();
    closeFd(isErr ? slot.err : slot.out);
    return;
  }
  buffer.append(chunk, static_cast<std::size_t>(n));
  // With "ab\ncd" in the buffer, line() gets "ab", start becomes 3, and the erase keeps "cd" for
  // the next read.
  std::size_t start = 0;
  for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
    line(slot, std::string_view(buffer).substr(start, end - start), isErr);
    start = end + 1;
  }
  buffer.erase(0, start);
  // Bounds the memory a station can take: past 1048576 bytes without an end of line, the piece is
  // handled as a line.
  if (buffer.size() > kLongestLine) {
    line(slot, buffer, isErr);
    buffer.clear();
  }
}

void Gang::finished(Slot& slot, int status, const std::string& why) {
  {
    const std::lock_guard lock(stateMutex_);
    // The child's last error line is used only for a failed run with no reason from reap() and no
    // message in the state yet.
    const bool told = !slot.state.message.empty();
    runEnded(slot.state, status, why.empty() && !told && status != 0 ? slot.lastError : why);
  }
  Json e = event("station-end");
  e["station"] = slot.state.name;
  e["status"] = status;
  e["result"] = resultName(status);
  e["why"] = why;
  publish(slot.index, e);
}

// Called once both pipes are closed, so every event has been handled before the station's end is
// told.
void Gang::reap(Slot& slot) {
  int raw = 0;
  const pid_t done = ::waitpid(slot.pid, &raw, WNOHANG);
  if (done == 0) return;  // its output closed, the process not yet gone
  slot.pid = -1;
  int status = kFailure;
  std::string why;
  if (done < 0) {
    why = std::string("lost its process: ") + std::strerror(errno);
  } else if (WIFEXITED(raw)) {
    status = WEXITSTATUS(raw);
  } else if (slot.silenced) {
    status = kTimeout;
    why = "no sign of life for " + std::to_string(options_.silence.count() / 1000) + " s: ended";
  } else if (WIFSIGNALED(raw)) {
    why = std::string("ended by the signal ") + strsignal(WTERMSIG(raw));
  }
  const bool stopping = interrupts_ > 0;
  const auto now = Clock::now();
  if (!slot.probing) {
    finished(slot, status, why);
    // After an interrupt the station is not sent to wait for another board, so the loop in run()
    // can end.
    if (options_.repeat && !stopping) {
      slot.mode = Mode::probeGone;
      slot.nextProbe = now + options_.probeInterval;
      {
        const std::lock_guard lock(stateMutex_);
        slot.state.phase = "waiting";
      }
      Json e = event("station-waiting");
      e["station"] = slot.state.name;
      e["for"] = "removal";
      publish(slot.index, e);
    } else {
      slot.mode = Mode::done;
    }
    return;
  }
  slot.probing = false;
  if (stopping) {
    slot.mode = Mode::done;
    return;
  }
  // Waiting for the board to go (its boot loader no longer answers), then
  // for the next one to answer.
  if (slot.mode == Mode::probeGone && status != kSuccess) {
    slot.mode = Mode::probeBack;
    Json e = event("station-waiting");
    e["station"] = slot.state.name;
    e["for"] = "next-board";
    publish(slot.index, e);
  } else if (slot.mode == Mode::probeBack && status == kSuccess) {
    start(slot, false);
    return;
  }
  slot.nextProbe = now + options_.probeInterval;
}

int Gang::run() {
  for (auto& slot : slots_) start(*slot, false);
  {
    Json e = event("gang-start");
    e["stations"] = Json::array();
    for (const auto& s : stations_) e["stations"].push_back(s.name);
    e["repeat"] = options_.repeat;
    publishGang(e);
  }
  int handledInterrupts = 0;
  auto lastTick = Clock::now();
  for (;;) {
    // Rebuilt on each pass, since pipes close and children start in between. The wake pipe takes
    // fds[0], so fds[i] belongs to owners[i - 1].
    bool allDone = true;
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}};
    std::vector<std::pair<Slot*, int>> owners;
    for (auto& slot : slots_) {
      if (slot->mode != Mode::done) allDone = false;
      for (int fd : {slot->out, slot->err}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.emplace_back(slot.get(), fd);
      }
    }
    if (allDone) break;
    // The time-out makes the loop come round without any output, for the silence check, due
    // probes, ticks and children not yet reaped.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(kTick.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i) {
      // POLLHUP can come without POLLIN; readFrom() must still be called to meet the end and close
      // the descriptor.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readFrom(*owners[i - 1].first, owners[i - 1].second);
    }
    // Ctrl-C: passed on once per press to every station's kvisp; a station
    // waiting for its next board just ends.
    for (const int wanted = interrupts_; handledInterrupts < wanted; ++handledInterrupts) {
      for (auto& slot : slots_) {
        // The first two presses send SIGINT to the station's process group, the third and later
        // ones SIGKILL.
        if (slot->pid > 0) ::kill(-slot->pid, handledInterrupts >= 2 ? SIGKILL : SIGINT);
        if (slot->pid <= 0 && slot->mode != Mode::done) slot->mode = Mode::done;
      }
    }
    const auto now = Clock::now();
    for (auto& slot : slots_) {
      if (slot->pid > 0 && slot->out < 0 && slot->err < 0) reap(*slot);
      if (slot->pid > 0 && !slot->probing && !slot->silenced && now - slot->lastSign > options_.silence) {
        // Keeps the kill from being repeated and tells reap() to report a time-out. The slot is
        // finished later, when the killed child's pipes have closed.
        slot->silenced = true;
        ::kill(-slot->pid, SIGKILL);
      }
      if (slot->pid <= 0 && (slot->mode == Mode::probeGone || slot->mode == Mode::probeBack) &&
          now >= slot->nextProbe && interrupts_ == 0) {
        start(*slot, true);
      }
    }
    if (now - lastTick >= kTick) {
      lastTick = now;
      for (auto* l : listeners_) l->tick();
    }
  }
  const int worst = worstStatus(snapshot());
  Json e = event("gang-end");
  e["status"] = worst;
  e["stations"] = Json::array();
  for (const auto& s : snapshot()) e["stations"].push_back(stationJson(s));
  publishGang(e);
  return worst;
}

}  // namespace kvisp::production
