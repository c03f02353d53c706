// The serial module over real pseudo-terminals, with the harness's echo
// target on the far side.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "line_lock.h"
#include "serial_line.h"
#include "sim/echo_model.h"
#include "sim/pty_target.h"
#include "support/serial_module.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// A target that answers nothing: the test sends what it wants with send().
class SilentModel : public sim::TargetModel {
 public:
  void receive(std::string_view, sim::Replies&) override {}
};

// The test's own descriptor of the terminal, opened before the module opens
// it: TIOCEXCL refuses only later opens, and privileged ones not even those.
struct Watcher {
  explicit Watcher(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    EXPECT_TRUE(fd) << path;
  }
  [[nodiscard]] termios settings() const {
    termios tio{};
    // The settings belong to the terminal and not to a descriptor, so this reads what the module
    // set through its own descriptor.
    EXPECT_EQ(::tcgetattr(fd.get(), &tio), 0);
    return tio;
  }
  // The terminal's exclusive flag, whoever set it.
  [[nodiscard]] bool exclusive() const {
    int flag = -1;
    EXPECT_EQ(::ioctl(fd.get(), TIOCGEXCL, &flag), 0);
    return flag == 1;
  }
  // An flock belongs to an open file description, so this probe collides with the module's lock
  // even though both are in one process. A lock it does get is given back at once, or the probe
  // itself would keep the line.
  [[nodiscard]] bool canLock() const {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    ::flock(fd.get(), LOCK_UN);
    return true;
  }
  sim::Fd fd;
};

class SerialModuleTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can call the module without
  // checking for it again.
  void SetUp() override { ASSERT_TRUE(line.module) << "libKvRs232.so not found beside the tests"; }
  test::SerialModule line;
};

TEST_F(SerialModuleTest, EchoesAFrameWrittenWhole) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  ASSERT_EQ(line.write(":10000000AB"), 1);
  EXPECT_EQ(line.readText(11, '\0', 1000), ":10000000AB");
  EXPECT_EQ(target.received(), ":10000000AB");
}

// First the codes as the module takes them, then the termios values expected from them. Parity 0,
// 1 and 2 are none, odd and even; stop codes 0, 1 and 2 are one, one and a half and two, and both
// of the last set CSTOPB.
struct SettingsCase {
  int baud;
  uint8_t parity, dataBits, stopBits;
  speed_t speed;
  tcflag_t size;
  bool parityOn, odd, twoStops;
};

const auto kSettings =
    testing::Values(SettingsCase{1200, 0, 8, 0, B1200, CS8, false, false, false},     // lowest rate, one stop bit
                    SettingsCase{921600, 0, 8, 2, B921600, CS8, false, false, true},  // highest rate, two
                    SettingsCase{115200, 1, 7, 0, B115200, CS7, true, true, false},   // odd parity
                    SettingsCase{57600, 2, 8, 1, B57600, CS8, true, false, true},     // even; one and a half as two
                    SettingsCase{9600, 0, 5, 1, B9600, CS5, false, false, true});     // five bits: the UART sends 1.5

class LineSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(LineSettings, BecomeRawTermiosFlags) {
  const auto& c = GetParam();
  // The structure starts with what a raw line must not have, so configure() has to clear flags as
  // well as set them. CS6 is in none of the cases: or-ing a size onto it without clearing CSIZE
  // would turn CS7 into CS8 on Linux, and CS5 into CS6.
  termios tio{};
  tio.c_lflag = ICANON | ECHO | ISIG;
  tio.c_iflag = ICRNL | IXON;
  tio.c_oflag = OPOST;
  tio.c_cflag = CRTSCTS | PARENB | PARODD | CSTOPB | CS6;
  ASSERT_TRUE(rs232::configure(tio, {c.baud, c.parity, c.dataBits, c.stopBits}));
  EXPECT_EQ(::cfgetospeed(&tio), c.speed);
  EXPECT_EQ(::cfgetispeed(&tio), c.speed);
  EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
  EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parityOn);
  EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
  // With both at zero a read returns at once with what is there, so any waiting has to happen
  // outside the read call.
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, LineSettings, kSettings);

// An unsent count of zero is success; nullopt stands for a count that could not be had.
struct DrainCase {
  const char* what;
  std::vector<std::optional<int>> unsent;  // what each look finds; the last repeats
  bool sent;
};

class Draining : public testing::TestWithParam<DrainCase> {};

// A transmitter that never empties (a real UART stuck on its flow control)
// fails the write at its deadline; a pty always reads as sent.
TEST_P(Draining, EndsWhenTheLineHasSentOrAtTheDeadline) {
  const auto& c = GetParam();
  std::size_t look = 0;
  // The looks go through the list and then stay on its last element: {40, 12, 1, 0} gives 0 from
  // the fourth look on, {7} gives 7 for ever. The list must not be empty, as size() - 1 would wrap
  // round.
  const auto unsent = [&] { return c.unsent[std::min(look++, c.unsent.size() - 1)]; };
  EXPECT_EQ(rs232::waitUntilSent(unsent, 100us, std::chrono::steady_clock::now() + 30ms), c.sent) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Lines, Draining,
                         testing::Values(DrainCase{"sent already", {0}, true},
                                         DrainCase{"empties as it sends", {40, 12, 1, 0}, true},
                                         DrainCase{"stuck transmitter", {7}, false},
                                         DrainCase{"line gone while sending", {3, std::nullopt}, false}));

class OpenedLine : public SerialModuleTest, public testing::WithParamInterface<SettingsCase> {};

// A pty keeps the rate and the stop bits (it forces eight bits, no parity).
TEST_P(OpenedLine, CarriesTheSettings) {
  const auto& c = GetParam();
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const Watcher watcher(target.path());
  ASSERT_EQ(line.open(target.path().c_str(), c.baud, c.parity, c.dataBits, c.stopBits), 1);
  const termios tio = watcher.settings();
  EXPECT_EQ(::cfgetospeed(&tio), c.speed);
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenedLine, kSettings);

// Each case has one wrong value among good ones, so the refusal can be due to nothing else. 600
// and 1000000 are rates Linux itself knows, which makes them tests of the module's range and not
// of a missing constant.
struct RefusedCase {
  const char* what;
  int baud;
  uint8_t parity, dataBits, stopBits;
};

class RefusedSettings : public SerialModuleTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettings, FailTheOpenAndLeaveTheLineFree) {
  const auto& c = GetParam();
  sim::PtyTarget target(std::make_unique<SilentModel>());
  EXPECT_EQ(line.open(target.path().c_str(), c.baud, c.parity, c.dataBits, c.stopBits), 0) << c.what;
  // Nothing half-open is left holding the line.
  EXPECT_TRUE(line.openLine(target.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RefusedSettings,
    testing::Values(RefusedCase{"non-standard rate", 14000, 0, 8, 0}, RefusedCase{"below 1200", 600, 0, 8, 0},
                    RefusedCase{"above 921600", 1000000, 0, 8, 0}, RefusedCase{"zero rate", 0, 0, 8, 0},
                    RefusedCase{"parity code 3", 9600, 3, 8, 0}, RefusedCase{"nine data bits", 9600, 0, 9, 0},
                    RefusedCase{"four data bits", 9600, 0, 4, 0}, RefusedCase{"stop-bit code 3", 9600, 0, 8, 3}));

TEST_F(SerialModuleTest, RefusesWhatIsNoFreeTerminal) {
  EXPECT_EQ(line.open("/dev/kv-no-such-port", 9600, 0, 8, 0), 0);
  EXPECT_EQ(line.open("/dev/null", 9600, 0, 8, 0), 0);  // not a terminal
  EXPECT_EQ(line.open(nullptr, 9600, 0, 8, 0), 0);

  sim::PtyTarget target(std::make_unique<SilentModel>());
  const int other = ::open(target.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  // No exclusive flag is set on this terminal, so the refusal has to come from the lock. Closing
  // the descriptor further down releases it.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // another program holds it
  EXPECT_EQ(line.open(target.path().c_str(), 9600, 0, 8, 0), 0);
  ::close(other);
  EXPECT_TRUE(line.openLine(target.path()));
}

TEST_F(SerialModuleTest, HoldsTheLineUntilClosed) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const Watcher watcher(target.path());
  ASSERT_TRUE(line.openLine(target.path()));
  EXPECT_TRUE(watcher.exclusive());
  EXPECT_FALSE(watcher.canLock());
  line.close();
  // The watcher still has the terminal open, so the flag does not go away with the module's
  // descriptor; close() has to clear it.
  EXPECT_FALSE(watcher.exclusive());
  EXPECT_TRUE(watcher.canLock());
  EXPECT_EQ(line.write("U"), 0) << "a closed line writes nothing";
}

struct HolderCase {
  const char* what;
  bool locks;
  bool opens;
};

class AnotherHolder : public SerialModuleTest, public testing::WithParamInterface<HolderCase> {};

// Ownership is the lock's: a program holding the flock keeps the line (for a
// privileged caller too, whom TIOCEXCL lets through) and its flag; a flag
// with no lock behind it is stale and the line is taken over.
TEST_P(AnotherHolder, KeepsTheLineOnlyWithALock) {
  // For an unprivileged caller the kernel refuses to open a flagged terminal, so the takeover of a
  // stale flag could not be reached.
  if (!GetParam().locks && ::geteuid() != 0) GTEST_SKIP() << "only root may open a flagged terminal";
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const Watcher holder(target.path());
  if (GetParam().locks) {
    ASSERT_EQ(::flock(holder.fd.get(), LOCK_EX | LOCK_NB), 0);
  }
  ASSERT_EQ(::ioctl(holder.fd.get(), TIOCEXCL), 0);
  EXPECT_EQ(line.open(target.path().c_str(), 9600, 0, 8, 0), GetParam().opens ? 1 : 0) << GetParam().what;
  // The flag is set in both cases, for different reasons: a refused open must leave the holder's
  // flag alone, and a takeover holds the line under the flag as well.
  EXPECT_TRUE(holder.exclusive()) << GetParam().what;
  if (!GetParam().opens) {
    EXPECT_EQ(line.reason(), "busy: another program holds its lock");
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, AnotherHolder,
                         testing::Values(HolderCase{"locked and flagged", true, false},
                                         HolderCase{"flagged alone", false, true}));

// The UUCP lock file of a pty's terminal, removed at the end whoever left it.
struct LockFileOf {
  explicit LockFileOf(const std::string& device)
      : path(std::string(rs232::kLockDirectory) + "/" + rs232::lockFileName(device.c_str())) {}
  ~LockFileOf() { ::unlink(path.c_str()); }
  LockFileOf(const LockFileOf&) = delete;
  LockFileOf& operator=(const LockFileOf&) = delete;
  [[nodiscard]] bool exists() const { return ::access(path.c_str(), F_OK) == 0; }
  // Zero stands for no owner: the file is missing, cannot be read, is empty or holds no valid id.
  [[nodiscard]] pid_t owner() const {
    std::string text(64, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return rs232::lockFileOwner(text);
  }
  void write(pid_t pid) const {
    // The id is right-aligned in ten columns and ends in a newline: 4321 gets six spaces, eleven
    // bytes in all. The min() keeps the unsigned subtraction from wrapping.
    const std::string text =
        std::string(10 - std::min<std::size_t>(10, std::to_string(pid).size()), ' ') + std::to_string(pid) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  std::string path;
};

// A process of its own that opens the line through the serial line and
// waits until it is killed.
class OtherOwner {
 public:
  explicit OtherOwner(const std::string& device) {
    // The pipe brings back one character, 'y' or 'n', so the constructor returns with the child's
    // open already decided, or after 20 seconds without an answer.
    int ready[2];
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child never leaves this block: it pauses for ever or ends with _exit(), so it runs
      // none of the parent's tests or clean-up. The line's destructor never runs either, which is
      // why a kill leaves the flag and the lock file behind.
      rs232::SerialLine other;
      const char opened = other.open(device.c_str(), {115200, 0, 8, 0}) ? 'y' : 'n';
      if (::write(ready[1], &opened, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd answer{ready[0], POLLIN, 0};
    char opened = 'n';
    // If the child ends before it answers, the pipe reads as ended, since the parent has closed
    // its own write end; read() then returns 0 and the line counts as not opened.
    if (::poll(&answer, 1, 20000) == 1 && ::read(ready[0], &opened, 1) != 1) opened = 'n';
    ::close(ready[0]);
    opened_ = opened == 'y';
  }
  ~OtherOwner() { kill(); }
  OtherOwner(const OtherOwner&) = delete;
  OtherOwner& operator=(const OtherOwner&) = delete;
  // waitpid() makes sure the process is gone, its descriptors closed and its lock dropped, before
  // the test goes on. Setting pid_ to -1 makes the destructor's second call do nothing; the check
  // at the top matters because kill() with -1 would signal every process the caller may reach.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  bool opened_ = false;
};

// The id of a process that has ended.
pid_t deadProcess() {
  // The child is reaped before its id is returned, as an unreaped one would still count as
  // existing.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

class LineOwner : public SerialModuleTest {
 protected:
  void SetUp() override {
    // gtest calls only the most derived SetUp(), so the check for the module has to be called by
    // hand.
    SerialModuleTest::SetUp();
    if (::access(rs232::kLockDirectory, W_OK) != 0) GTEST_SKIP() << rs232::kLockDirectory << " takes no lock file";
  }
};

TEST_F(LineOwner, AKilledOwnersLineIsTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may open a terminal left flagged";
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const Watcher watcher(target.path());
  const LockFileOf lock(target.path());
  // Declared after the lock file and the target, the owner is destroyed first, so the child is
  // dead before its lock file is removed and its terminal goes.
  OtherOwner owner(target.path());
  ASSERT_TRUE(owner.opened());
  EXPECT_EQ(lock.owner(), owner.pid());
  owner.kill();
  // What a killed host leaves: the flag set, its lock file, no flock.
  ASSERT_TRUE(watcher.exclusive());
  ASSERT_TRUE(lock.exists());
  ASSERT_TRUE(line.openLine(target.path())) << line.reason();
  // The module runs inside the test process, so taking over means writing this process's id into
  // the file.
  EXPECT_EQ(lock.owner(), ::getpid());
  EXPECT_FALSE(watcher.canLock());
  line.close();
  EXPECT_FALSE(lock.exists()) << "closing removes the lock file";
  EXPECT_FALSE(watcher.exclusive());
}

TEST_F(LineOwner, ALiveOwnerKeepsItsLine) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const LockFileOf lock(target.path());
  OtherOwner owner(target.path());
  ASSERT_TRUE(owner.opened());
  EXPECT_EQ(line.open(target.path().c_str(), 9600, 0, 8, 0), 0);
  // Without privilege the flag itself refuses the open, before any lock.
  EXPECT_EQ(line.reason().rfind("busy: ", 0), 0U) << line.reason();
  EXPECT_EQ(lock.owner(), owner.pid()) << "another's lock file stays";
}

TEST_F(LineOwner, ALockFileOfALiveProgramKeepsTheLine) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const LockFileOf lock(target.path());
  const pid_t parent = ::getppid();  // running, and not this process
  // Neither a flag nor an flock is set here, so the lock file alone has to keep the line.
  lock.write(parent);
  EXPECT_EQ(line.open(target.path().c_str(), 9600, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "busy: process " + std::to_string(parent) + " holds " + lock.path);
  EXPECT_EQ(lock.owner(), parent);
}

// Ids are reused: a lock file older than the process its id now names was
// left by another, which has gone.
TEST_F(LineOwner, ALockFileWhoseIdWentToALaterProcessIsStale) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const LockFileOf lock(target.path());
  const pid_t later = ::fork();
  if (later == 0) {
    for (;;) ::pause();
  }
  lock.write(later);
  // The file is dated 3600 seconds back, before the child started. Without that the live child
  // would count as the owner, as in the test above.
  const timespec anHourAgo{::time(nullptr) - 3600, 0};
  const timespec times[2]{anHourAgo, anHourAgo};
  ASSERT_EQ(::utimensat(AT_FDCWD, lock.path.c_str(), times, 0), 0);
  // The result is kept and judged after the child is killed and reaped, because a failing ASSERT
  // would leave the test at once with the child still running.
  const bool opened = line.openLine(target.path());
  ::kill(later, SIGKILL);
  ::waitpid(later, nullptr, 0);
  ASSERT_TRUE(opened) << line.reason();
  EXPECT_EQ(lock.owner(), ::getpid());
}

TEST_F(LineOwner, ALockFileOfADeadProcessIsStale) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  const LockFileOf lock(target.path());
  lock.write(deadProcess());
  ASSERT_TRUE(line.openLine(target.path())) << line.reason();
  EXPECT_EQ(lock.owner(), ::getpid());
  EXPECT_EQ(line.reason(), "");
  line.close();
  EXPECT_FALSE(lock.exists());
}

TEST(LineLockFile, NamesAndOwners) {
  EXPECT_EQ(rs232::lockFileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(rs232::lockFileName("/dev/kv-no-such/tty"), "LCK..kv-no-such_tty");
  EXPECT_EQ(rs232::lockFileOwner("      4321\n"), 4321);
  // Read low byte first, 39 30 00 00 is 0x3039, which is 12345. The same bytes taken as text would
  // begin with "90", so the two forms have to be told apart. The length is given because the
  // string holds null bytes.
  EXPECT_EQ(rs232::lockFileOwner(std::string("\x39\x30\x00\x00", 4)), 12345);  // the binary form
  EXPECT_EQ(rs232::lockFileOwner(""), 0);
  EXPECT_EQ(rs232::lockFileOwner("junk\n"), 0);
  EXPECT_EQ(rs232::lockFileOwner("-5\n"), 0);
}

TEST_F(SerialModuleTest, SaysWhyAnOpenFailed) {
  EXPECT_EQ(line.open("/dev/kv-no-such-port", 9600, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "No such file or directory");
  EXPECT_EQ(line.open("/dev/null", 9600, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "not a terminal");
  sim::PtyTarget target(std::make_unique<SilentModel>());
  EXPECT_EQ(line.open(target.path().c_str(), 14000, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "unsupported baud rate 14000");
  EXPECT_EQ(line.open(target.path().c_str(), 9600, 0, 9, 0), 0);
  EXPECT_EQ(line.reason(), "the settings are not offered");
  ASSERT_TRUE(line.openLine(target.path()));
  EXPECT_EQ(line.reason(), "");
  char small[5] = "xxxx";
  EXPECT_EQ(line.lastError(small, 1), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(SerialModuleTest, FlushesInputWaitingAtOpen) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  target.send("stale");
  // The characters have to be in the terminal before the open, or they would arrive after the
  // flush and be read as new input.
  ASSERT_TRUE(target.waitSent(1s));
  ASSERT_TRUE(line.openLine(target.path()));
  EXPECT_EQ(line.readText(0, '\0', 50), std::nullopt);
}

// A count of 0 means that no count is asked for, and an end of '\0' that there is no end
// character. A time-out succeeds with what has come and fails when nothing has.
struct ReadCase {
  const char* what;
  const char* sent;
  int count;
  char end;
  const char* first;   // nullptr: the read fails
  const char* second;  // what a count-5 read then finds (nullptr: nothing)
};

class Reads : public SerialModuleTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, StopAtTheCountOrTheEndCharacter) {
  const auto& c = GetParam();
  sim::PtyTarget target(std::make_unique<SilentModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  target.send(c.sent);
  ASSERT_TRUE(target.waitSent(1s));
  const auto first = line.readText(c.count, c.end, 200);
  if (c.first == nullptr) {
    EXPECT_EQ(first, std::nullopt) << c.what;
  } else {
    EXPECT_EQ(first, std::string(c.first)) << c.what;
  }
  // This shows that the first read left the rest in order: after "ABCD" from "ABCDEFG" it asks for
  // five, gets "EFG" and ends by time-out.
  const auto second = line.readText(5, '\0', 50);
  if (c.second == nullptr) {
    EXPECT_EQ(second, std::nullopt) << c.what;
  } else {
    EXPECT_EQ(second, std::string(c.second)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Reads,
                         testing::Values(ReadCase{"count alone", "ABCDEFG", 4, '\0', "ABCD", "EFG"},
                                         ReadCase{"end character alone, kept in the text", "OK\r\nrest", 0, '\n',
                                                  "OK\r\n", "rest"},
                                         ReadCase{"end character before the count", "Y\rZZZZ", 4, '\r', "Y\r", "ZZZZ"},
                                         ReadCase{"count before the end character", "ABCDE\r", 3, '\r', "ABC", "DE\r"},
                                         ReadCase{"time-out after some characters", "AB", 4, '\0', "AB", nullptr},
                                         ReadCase{"end character that never comes", "XYZ", 0, '.', "XYZ", nullptr},
                                         ReadCase{"nothing at all", "", 4, '\0', nullptr, nullptr}));

// What a read kept beyond its end character belongs to this line only: a
// close and a new open, or a purge, drop it with what the line holds.
TEST_F(SerialModuleTest, KeptCharactersGoWithTheLine) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  target.send("OK\r\nstale");
  ASSERT_TRUE(target.waitSent(1s));
  ASSERT_EQ(line.readText(0, '\n', 200), "OK\r\n");
  line.close();
  ASSERT_TRUE(line.openLine(target.path()));
  EXPECT_EQ(line.readText(0, '\0', 50), std::nullopt) << "a new open still found the old line's characters";
  line.close();

  rs232::SerialLine serial;
  ASSERT_TRUE(serial.open(target.path().c_str(), {115200, 0, 8, 0}));
  target.send("OK\r\nstale");
  ASSERT_TRUE(target.waitSent(1s));
  std::array<char, 64> buffer{};
  // SerialLine's own read() returns a count, 4 for "OK\r\n" with its end character, and 0 where
  // the module's read fails.
  ASSERT_EQ(serial.read(buffer, 0, '\n', 200ms), 4U);
  serial.purge();
  EXPECT_EQ(serial.read(buffer, 0, '\0', 50ms), 0U) << "a purge left characters behind";
  target.send("fresh");
  ASSERT_TRUE(target.waitSent(1s));
  EXPECT_EQ(serial.read(buffer, 5, '\0', 1000ms), 5U);
  EXPECT_EQ(std::string(buffer.data(), 5), "fresh");
}

TEST_F(SerialModuleTest, GathersAReplyThatArrivesInPieces) {
  // At 1200 baud the harness sends one character about every 8 ms.
  sim::PtyTarget target(std::make_unique<sim::EchoModel>(), {1200});
  ASSERT_TRUE(line.openLine(target.path()));
  ASSERT_EQ(line.write("SYNC"), 1);
  // Four characters take about 33 ms at ten bits each, so the read has to go on past the first
  // piece until the count is full.
  EXPECT_EQ(line.readText(4, '\0', 2000), "SYNC");
}

TEST_F(SerialModuleTest, NeverStoresMoreThanTheBufferHolds) {
  sim::PtyTarget target(std::make_unique<SilentModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  // More than the pty itself buffers: the target keeps sending as the
  // module reads.
  target.send(std::string(3 * KV_READ_MAX_CHARS, 'A'));
  for (int count : {0, 2 * KV_READ_MAX_CHARS}) {
    // The 64 bytes of '#' past the buffer's size show any write beyond it.
    std::vector<char> buffer(KV_READ_BUFFER_SIZE + 64, '#');
    ASSERT_EQ(line.read(buffer.data(), count, '\0', 500), 1);
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(KV_READ_MAX_CHARS)) << count;
    EXPECT_EQ(std::string(buffer.begin() + KV_READ_BUFFER_SIZE, buffer.end()), std::string(64, '#'));
  }
}

TEST_F(SerialModuleTest, FailsOnAHungUpLine) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  ASSERT_TRUE(line.openLine(target.path()));
  ASSERT_TRUE(target.closeLine(1s));
  EXPECT_EQ(line.readText(1, '\0', 5000), std::nullopt);
  EXPECT_EQ(line.write("U"), 0);
}

}  // namespace
}  // namespace kv
