// The pty target harness: its faults and kvisp-sim, seen from the library's
// side of the line through the real serial module.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
  const auto first = line.readText(3, '\0', 100);
  if (c.firstReply == nullptr) {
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
                                         FaultCase{"garbled", Fault::garble, "TVW", "UVW"},
                                         FaultCase{"delayed past the time-out", Fault::delay, nullptr, "UVW"}));

// kvisp-sim as a person starts it: the path on the first line, served until
// stdin closes.
TEST(KvispSim, ServesTheEchoTargetUntilStdinCloses) {
  int toSim[2];
  int fromSim[2];
  ASSERT_EQ(::pipe2(toSim, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromSim, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toSim[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromSim[1], STDOUT_FILENO);
  const std::string program = std::string(KV_TEST_BIN_DIR) + "/kvisp-sim";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--target"), const_cast<char*>("echo"),
                  nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toSim[0]);
  ::close(fromSim[1]);

  std::string path;
  char c = 0;
  pollfd p{fromSim[0], POLLIN, 0};
  while (::poll(&p, 1, 5000) == 1 && ::read(fromSim[0], &c, 1) == 1 && c != '\n') path += c;
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    test::SerialModule line;
    ASSERT_TRUE(line.module);
    ASSERT_TRUE(line.openLine(path));
    ASSERT_EQ(line.write(":00000001FF"), 1);
    EXPECT_EQ(line.readText(11, '\0', 2000), ":00000001FF");
  }
  ::close(toSim[1]);
  int status = -1;
  for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
  if (!WIFEXITED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "kvisp-sim went on serving after stdin closed";
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ::close(fromSim[0]);
}

}  // namespace
}  // namespace kv
