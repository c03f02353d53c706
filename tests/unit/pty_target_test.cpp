// The pty target harness: its faults and kvisp-sim, seen from the library's
// side of the line through the real serial module.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/echo_model.h"
#include "sim/pty_target.h"
#include "support/serial_module.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

enum class Fault { drop, garble, delay };

struct FaultCase {
  const char* what;
  Fault fault;
  const char* firstReply;  // what a 100 ms read finds; nullptr: nothing
  const char* laterReply;  // what the next read (up to 2 s) finds
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ActOnTheNextReplyOnly) {
  const auto& c = GetParam();
  test::SerialModule line;
  ASSERT_TRUE(line.module);
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  switch (c.fault) {
    case Fault::drop:
      target.dropNextReply();
      break;
    case Fault::garble:
      target.garbleNextReply(1);
      break;
    case Fault::delay:
      target.delayNextReply(400ms);
      break;
  }
  ASSERT_EQ(line.write("UVW"), 1);
  const auto first = line.readText(3, '\0', c.fault == Fault::garble ? 2000 : 100);
  if (c.fault == Fault::garble) {
    // One character, wherever it is, with its lowest bit flipped.
    ASSERT_TRUE(first) << c.what;
    ASSERT_EQ(first->size(), 3u);
    int changed = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      if ((*first)[i] == "UVW"[i]) continue;
      ++changed;
      EXPECT_EQ((*first)[i] ^ 0x01, "UVW"[i]);
    }
    EXPECT_EQ(changed, 1) << *first;
  } else if (c.firstReply == nullptr) {
    EXPECT_EQ(first, std::nullopt) << c.what;
  } else {
    EXPECT_EQ(first, std::string(c.firstReply)) << c.what;
  }
  if (c.fault != Fault::delay) {
    ASSERT_EQ(line.write("UVW"), 1);
  }
  EXPECT_EQ(line.readText(3, '\0', 2000), std::string(c.laterReply)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults,
                         testing::Values(FaultCase{"dropped", Fault::drop, nullptr, "UVW"},
                                         FaultCase{"garbled", Fault::garble, "", "UVW"},
                                         FaultCase{"delayed past the time-out", Fault::delay, nullptr, "UVW"}));

// A garbled reply is damaged anywhere, not only where it starts: over a few
// long replies the changed characters land past the first ones.
TEST(PtyTarget, GarblesAnywhereInAReply) {
  test::SerialModule line;
  ASSERT_TRUE(line.module);
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  const std::string sent = "0123456789ABCDEF0123456789ABCDEF";
  std::size_t latest = 0;
  for (int i = 0; i < 8; ++i) {
    target.garbleNextReply(2);
    ASSERT_EQ(line.write(sent.c_str()), 1);
    std::string reply;
    while (reply.size() < sent.size()) {
      const auto got = line.readText(static_cast<int>(sent.size() - reply.size()), '\0', 2000);
      ASSERT_TRUE(got);
      reply += *got;
    }
    int changed = 0;
    for (std::size_t at = 0; at < sent.size(); ++at) {
      if (reply[at] == sent[at]) continue;
      ++changed;
      latest = std::max(latest, at);
    }
    EXPECT_EQ(changed, 2) << reply;
  }
  EXPECT_GE(latest, 4u) << "only the first characters are ever garbled";
}

// A target that hung up has nothing left to do: its serving loop sleeps
// rather than spin (it used to wake at once, for ever).
TEST(PtyTarget, SleepsAfterItHungUp) {
  test::SerialModule line;
  ASSERT_TRUE(line.module);
  sim::PtyOptions options;
  options.hangUpAfter = 1;
  sim::PtyTarget target(std::make_unique<sim::EchoModel>(), options);
  ASSERT_TRUE(line.openLine(target.path()));
  ASSERT_EQ(line.write("UVW"), 1);
  ASSERT_EQ(line.readText(3, '\0', 2000), "UVW");
  line.write("UVW");
  EXPECT_EQ(line.readText(3, '\0', 2000), std::nullopt);
  ASSERT_TRUE(target.closeLine(10s));
  // What woke it on the way has passed by then; a spinning loop goes on.
  std::this_thread::sleep_for(300ms);
  const auto passes = target.servePasses();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(target.servePasses(), passes);
}

// Answers a frame of `length` characters with as many characters, once all
// of it has come; with 0 it answers nothing (the test sends what it wants).
class FrameAnswer : public sim::TargetModel {
 public:
  explicit FrameAnswer(std::size_t length) : length_(length) {}
  void receive(std::string_view bytes, sim::Replies& replies) override {
    got_ += bytes.size();
    if (length_ != 0 && got_ == length_) replies.emplace_back(length_, 'A');
  }

 private:
  std::size_t length_;
  std::size_t got_ = 0;
};

// The host's side of the pty, raw, and the time each character came.
class RawHost {
 public:
  explicit RawHost(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    EXPECT_TRUE(fd_) << path;
    termios tio{};
    ::tcgetattr(fd_.get(), &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_.get(), TCSANOW, &tio);
  }
  void write(const std::string& text) const {
    ASSERT_EQ(::write(fd_.get(), text.data(), text.size()), ssize_t(text.size()));
  }
  // The arrival time of each of `count` characters (fewer when the line
  // stays quiet for 5 s).
  std::vector<std::chrono::steady_clock::time_point> arrivals(std::size_t count) const {
    std::vector<std::chrono::steady_clock::time_point> times;
    std::array<char, 256> chunk{};
    pollfd p{fd_.get(), POLLIN, 0};
    while (times.size() < count && ::poll(&p, 1, 5000) == 1) {
      const ssize_t n = ::read(fd_.get(), chunk.data(), chunk.size());
      if (n <= 0) break;
      times.insert(times.end(), static_cast<std::size_t>(n), std::chrono::steady_clock::now());
    }
    return times;
  }

 private:
  sim::Fd fd_;
};

struct PacingCase {
  unsigned baud;
  std::size_t frame;  // the host's frame, answered by as many characters; 0: the target sends first
  std::size_t characters;
};

class Pacing : public testing::TestWithParam<PacingCase> {};

// A paced line lets no character reach the other side before all of it has
// crossed the wire: the n-th of a burst arrives n character times after the
// burst began at the earliest, and an answer begins only once the frame's
// last character has arrived. Only lower bounds: a loaded machine may make
// any character late.
TEST_P(Pacing, NoCharacterArrivesBeforeItCouldHaveCrossedTheLine) {
  const auto& c = GetParam();
  sim::PtyTarget target(std::make_unique<FrameAnswer>(c.frame), {c.baud});
  const RawHost host(target.path());
  const std::size_t count = c.frame != 0 ? c.frame : c.characters;
  const auto start = std::chrono::steady_clock::now();
  if (c.frame != 0) {
    host.write(std::string(c.frame, 'U'));
  } else {
    target.send(std::string(c.characters, 'U'));
  }
  const auto times = host.arrivals(count);
  ASSERT_EQ(times.size(), count);
  const auto charTime = std::chrono::nanoseconds(10'000'000'000LL / c.baud);
  for (std::size_t k = 0; k < times.size(); ++k) {
    const auto earliest = start + charTime * static_cast<long>(c.frame + k + 1);
    EXPECT_GE(times[k], earliest) << "character " << k + 1 << " came "
                                  << std::chrono::duration<double, std::micro>(earliest - times[k]).count()
                                  << " us early at " << c.baud << " baud";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, Pacing,
                         testing::Values(PacingCase{9600, 0, 8}, PacingCase{115200, 0, 60}, PacingCase{921600, 0, 400},
                                         PacingCase{9600, 6, 0}, PacingCase{460800, 300, 0}));

// kvisp-sim started as a person starts it, with its standard input, output
// and error on pipes of the test's.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    int toSim[2];
    int fromSim[2];
    int errSim[2];
    EXPECT_EQ(::pipe2(toSim, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromSim, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errSim, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toSim[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromSim[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errSim[1], STDERR_FILENO);
    const std::string program = std::string(KV_TEST_BIN_DIR) + "/kvisp-sim";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toSim[0]);
    ::close(fromSim[1]);
    ::close(errSim[1]);
    stdin_ = toSim[1];
    stdout_ = fromSim[0];
    stderr_ = errSim[0];
  }
  ~SimProcess() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The first line of its output: the terminal's path.
  std::string firstLine() const {
    std::string line;
    char c = 0;
    pollfd p{stdout_, POLLIN, 0};
    while (::poll(&p, 1, 20000) == 1 && ::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Writes the text to its stdin and returns its next line of output.
  std::string ask(const std::string& text) const {
    EXPECT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return firstLine();
  }
  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Its exit status once it ends (within a generous limit), -1 if it does not.
  int exitStatus() {
    int status = -1;
    for (int i = 0; i < 2000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
    if (!WIFEXITED(status)) return -1;
    pid_ = -1;
    return WEXITSTATUS(status);
  }
  std::string errors() const {
    std::string text;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::read(stderr_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

// kvisp-sim as a person starts it: the path on the first line, served until
// stdin closes.
TEST(KvispSim, ServesTheEchoTargetUntilStdinCloses) {
  SimProcess sim({"--target", "echo"});
  const std::string path = sim.firstLine();
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    test::SerialModule line;
    ASSERT_TRUE(line.module);
    ASSERT_TRUE(line.openLine(path));
    ASSERT_EQ(line.write(":00000001FF"), 1);
    EXPECT_EQ(line.readText(11, '\0', 2000), ":00000001FF");
  }
  sim.closeInput();
  EXPECT_EQ(sim.exitStatus(), 0) << "kvisp-sim went on serving after stdin closed";
}

// kvisp-sim --count tells, for each line on its stdin, the characters that
// crossed the line each way and, paced, the time the line was busy.
TEST(KvispSim, CountsTheCharactersOnTheLine) {
  SimProcess sim({"--target", "rs232-i01", "--count", "--baud", "9600"});
  const std::string path = sim.firstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path << sim.errors();
  test::SerialModule line;
  ASSERT_TRUE(line.module);
  ASSERT_TRUE(line.openLine(path));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(line.write("U"), 1);  // the boot loader's sync, echoed
    ASSERT_EQ(line.readText(1, '\0', 10000), "U");
  }
  // Four characters at 9600 baud, of ten bits each: 4.167 ms, however late
  // the host was between the exchanges.
  EXPECT_EQ(sim.ask("\n"), "in 2 out 2 modelled 0.004167");
}

struct SimFaultCase {
  const char* name;
  std::vector<std::string> args;
  // What each of three exchanges of "UVW" finds: a reply, or nullptr when a
  // short read finds nothing. "<gone>" when the line has hung up.
  std::array<const char*, 3> replies;
};

class KvispSimFaults : public testing::TestWithParam<SimFaultCase> {};

TEST_P(KvispSimFaults, ReproduceAFailingSession) {
  std::vector<std::string> args = {"--target", "echo"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  SimProcess sim(args);
  const std::string path = sim.firstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path << sim.errors();
  test::SerialModule line;
  ASSERT_TRUE(line.module);
  ASSERT_TRUE(line.openLine(path));
  for (std::size_t i = 0; i < GetParam().replies.size(); ++i) {
    const char* expected = GetParam().replies[i];
    if (expected != nullptr && std::string(expected) == "<gone>") {
      // The target hung up: what is written goes nowhere, nothing comes.
      line.write("UVW");
      EXPECT_EQ(line.readText(3, '\0', 300), std::nullopt) << "exchange " << i;
      continue;
    }
    ASSERT_EQ(line.write("UVW"), 1) << "exchange " << i;
    // Nothing expected: a short read finds nothing; else a long one finds it.
    const auto got = line.readText(3, '\0', expected == nullptr ? 300 : 10000);
    if (expected == nullptr) {
      EXPECT_EQ(got, std::nullopt) << "exchange " << i;
    } else {
      EXPECT_EQ(got, std::string(expected)) << "exchange " << i;
    }
    // What a late reply brings is taken before the next exchange.
    if (expected == nullptr && GetParam().name == std::string("delay")) {
      EXPECT_EQ(line.readText(3, '\0', 10000), "UVW");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, KvispSimFaults,
                         testing::Values(SimFaultCase{"none", {}, {"UVW", "UVW", "UVW"}},
                                         SimFaultCase{"drop", {"--drop"}, {nullptr, "UVW", "UVW"}},
                                         SimFaultCase{"dropTwo", {"--drop", "2"}, {nullptr, nullptr, "UVW"}},
                                         // every reply far later than the short read waits
                                         SimFaultCase{"delay", {"--delay", "2000"}, {nullptr, nullptr, nullptr}},
                                         SimFaultCase{"garbleAll", {"--garble", "1"}, {"TWV", "TWV", "TWV"}},
                                         SimFaultCase{"garbleNone", {"--garble", "0"}, {"UVW", "UVW", "UVW"}},
                                         SimFaultCase{"silent", {"--silent"}, {nullptr, nullptr, nullptr}},
                                         SimFaultCase{
                                             "hangUpAfterTwo", {"--hang-up-after", "2"}, {"UVW", "UVW", "<gone>"}}),
                         [](const auto& info) { return info.param.name; });

// A protected serial boot loader refuses the records it is sent with the
// protocol's marker; a target without memory cannot be protected.
TEST(KvispSim, ProtectsTheTargetsMemory) {
  for (const bool protect : {false, true}) {
    std::vector<std::string> args = {"--target", "rs232-i01"};
    if (protect) args.emplace_back("--protect");
    SimProcess sim(args);
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path << sim.errors();
    test::SerialModule line;
    ASSERT_TRUE(line.module);
    ASSERT_TRUE(line.openLine(path));
    ASSERT_EQ(line.write(":0100000012ED"), 1);
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
      const auto got = line.readText(0, '\n', 10000);
      if (!got) break;
      reply += *got;
    }
    EXPECT_EQ(reply, protect ? "P\r\n" : ".\r\n") << protect;
  }
  SimProcess echo({"--target", "echo", "--protect"});
  EXPECT_EQ(echo.exitStatus(), 105);
  EXPECT_NE(echo.errors().find("no memory to protect"), std::string::npos);
  SimProcess wrong({"--target", "echo", "--garble", "2"});
  EXPECT_NE(wrong.exitStatus(), 0);
}

}  // namespace
}  // namespace kv
