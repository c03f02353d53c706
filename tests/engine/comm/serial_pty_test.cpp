// The whole serial path as a user's run takes it: the shipped module found
// beside the engine, a real pseudo-terminal, and the harness's echo target on
// the far side.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "comm/comm_port.h"
#include "comm_fixture.h"
#include "jni/java2c.h"
#include "sim/echo_model.h"
#include "sim/pty_target.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Exchanges text with an echo model over a pseudo-terminal, using the shipped serial module. Each
// test creates a PtyTarget and passes it to open, which selects the hardware, loads the protocol
// table and opens the terminal in that order. Reads and writes then go straight to the session's
// port, while opening, timeouts, DTR and exit go through the C or JNI door. The target can delay,
// drop or split replies and close the line, which lets the tests cover slow, silent and broken
// connections as well as plain exchanges.
class SerialLine : public CommTest {
 protected:
  // Clearing the search path makes selection fall back to the module beside the engine; the member
  // keeps that in force for the fixture's whole life.
  SerialLine() : shipped_(std::nullopt) {}

  // Selects the serial hardware, takes the shipped table (stop_bit "1") and
  // opens the target's terminal.
  void open(sim::PtyTarget& target) {
    Java_com_kavro_drev_Java2c_selectCommHardware(env(), nullptr, 1);
    ASSERT_EQ(takeJavaException(), "");
    ASSERT_EQ(session().commPort->module()->path().parent_path().filename(), "kvisp") << "the shipped module";
    loadProtocolTable(host_, "RS232_I01");
    ASSERT_EQ(ispOpenRs232Port(target.path().c_str(), 115200), 1);
  }

  // Looks the port up at each call. The session drops it in ispExit, so it must not be used after
  // that.
  CcommPort& port() { return *session().commPort; }
  // The buffer starts as zeros and the text ends at the first zero, so count should stay below 64.
  // A failed read gives "<failed>", which no test sends as data.
  std::string readText(std::int32_t count, std::uint16_t timeoutMs) {
    std::array<char, 64> text{};
    return port().read(text, count, '\0', timeoutMs) ? std::string(text.data()) : "<failed>";
  }

  DriverPath shipped_;
};

TEST_F(SerialLine, ExchangesFramesAndLogsThemAsTheyWent) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  ispSetDebugMode(1);
  clearLog();
  open(target);
  // Taken after open, so the expected log lines count from here whatever number the session has
  // reached. Each successful write or read uses one number: two exchanges take n to n + 3.
  const std::uint32_t n = session().frameCounter;

  ASSERT_TRUE(port().write(":0100000001FE"));
  EXPECT_EQ(readText(13, 2000), ":0100000001FE");
  // The sync text fits the engines' 8-character buffer.
  std::array<char, 8> sync{};
  ASSERT_TRUE(port().write("U"));
  ASSERT_TRUE(port().read(sync, 1, '\0', 2000));
  EXPECT_EQ(std::string(sync.data()), "U");
  // Calling the entry point directly bypasses the port and the C door, so it shows the module's
  // own result and adds no line to the log.
  EXPECT_EQ(session().transports.rs232.entryPoints().setDtr(), 0) << "a pty has no modem lines: the module says so";
  EXPECT_EQ(ispSetDtrHigh(), 1) << "the function swallows the module's result and reports 1";
  ispExit();

  // The two writes arrive joined with nothing between or after them: the port adds no line ending.
  EXPECT_EQ(target.received(), ":0100000001FEU");
  EXPECT_EQ(log(), "\n***** ispOpenRs232Port " + target.path() + " 115200 *****\n" +  //
                       std::to_string(n) + " >> :0100000001FE\n" +                    //
                       std::to_string(n + 1) + " << :0100000001FE\n" +                //
                       std::to_string(n + 2) + " >> U\n" +                            //
                       std::to_string(n + 3) + " << U\n" +                            //
                       "\n***** ispSetDtrHigh *****\n" +                              //
                       "\n***** ispExit *****\n");
}

TEST_F(SerialLine, AReplyLongerThanAnyBufferIsCutToFit) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  open(target);
  target.send(std::string(3 * KV_READ_MAX_CHARS, 'A'));
  // The first 8 characters act as the caller's buffer and the last 8 as a guard filled with '#'.
  // Seven 'A's and the closing zero fill the first half, and the guard must stay as it was.
  std::array<char, 8 + 8> guarded{};
  guarded.fill('#');
  ASSERT_TRUE(port().read(std::span<char>(guarded.data(), 8), 0, '\0', 500));
  EXPECT_EQ(std::string(guarded.data()), "AAAAAAA");
  EXPECT_EQ(std::string(guarded.data() + 8, 8), "########") << "nothing past the caller's buffer";
}

TEST_F(SerialLine, GathersAReplyThatArrivesInPieces) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>(), {1200});
  open(target);
  // The echo comes back in pieces, so a read that returned with the first one would give fewer
  // than the four characters asked for.
  ASSERT_TRUE(port().write("ABCD"));
  EXPECT_EQ(readText(4, 2000), "ABCD");
}

TEST_F(SerialLine, AOneShotTimeoutOutwaitsOneSlowReplyOnly) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  open(target);
  // Delayed past the engine's 100 ms: the read fails, the late reply is
  // picked up later.
  target.delayNextReply(300ms);
  ASSERT_TRUE(port().write("1"));
  EXPECT_EQ(readText(1, 100), "<failed>");
  // Besides showing that the late reply is not lost, this empties the line, so that the next read
  // cannot mistake "1" for its own answer.
  EXPECT_EQ(readText(1, 2000), "1");

  // The setting overrides the timeout passed to one read: "2" arrives after 300 ms although that
  // read asks for 100. The next read is back to its own 100 ms and fails on the same delay.
  ASSERT_EQ(ispSetTimeout(10, 0), 1);
  target.delayNextReply(300ms);
  ASSERT_TRUE(port().write("2"));
  EXPECT_EQ(readText(1, 100), "2") << "the configured ten seconds serve this read";
  target.delayNextReply(300ms);
  ASSERT_TRUE(port().write("3"));
  EXPECT_EQ(readText(1, 100), "<failed>") << "and only that one";
  EXPECT_EQ(readText(1, 2000), "3");
}

TEST_F(SerialLine, SilenceAndHangUpFailWithoutStoringACode) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  ispSetDebugMode(1);
  open(target);
  // The write still succeeds and is logged as line n; with no echo, the read runs into its
  // timeout.
  target.dropNextReply();
  clearLog();
  const std::uint32_t n = session().frameCounter;
  ASSERT_TRUE(port().write("U"));
  EXPECT_EQ(readText(1, 100), "<failed>");
  EXPECT_EQ(log(), std::to_string(n) + " >> U\n") << "a failed read logs no line";
  ASSERT_TRUE(target.closeLine(1s));
  EXPECT_FALSE(port().write("U"));
  EXPECT_EQ(readText(1, 2000), "<failed>");
  // Neither the timeout nor the closed line changes the last error, so the caller of read and
  // write has to turn their false into a code.
  EXPECT_EQ(test::lastError(), PASS);
}

TEST_F(SerialLine, APortThatIsNotThereFailsWith15) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  open(target);
  EXPECT_EQ(ispOpenRs232Port("/dev/kv-no-such-port", 115200), 0);
  EXPECT_EQ(test::lastError(), CANNOT_OPEN_PORT);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Cannot open port.");
  // The detail is the port name as passed, a colon and the system's reason, while the message
  // stays the fixed text for the code.
  EXPECT_STREQ(ispGetLastErrorDetail(), "/dev/kv-no-such-port: No such file or directory");
}

// The module's reason follows the port's name into the detail, through both
// doors; the debug log shows it as well.
TEST_F(SerialLine, AFailedOpenSaysWhy) {
  sim::PtyTarget target(std::make_unique<sim::EchoModel>());
  open(target);
  // The terminal is known to open at 115200, so once it is closed again the rate of 14000 is the
  // one thing left to refuse.
  port().close();
  EXPECT_EQ(ispOpenRs232Port(target.path().c_str(), 14000), 0);
  EXPECT_STREQ(ispGetLastErrorDetail(), (target.path() + ": unsupported baud rate 14000").c_str());
  // Set directly on the error manager, and before clearLog, so the log compared below holds
  // nothing but the error line of the JNI call.
  session().errorManager->setDebugMode(true);
  clearLog();
  jstring missing = env()->NewStringUTF("/dev/kv-no-such-port");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_openRs232Port(env(), nullptr, missing, 9600));
  env()->DeleteLocalRef(missing);
  EXPECT_EQ(takeJavaException(), "Cannot open port.");
  EXPECT_STREQ(ispGetLastErrorDetail(), "/dev/kv-no-such-port: No such file or directory");
  EXPECT_EQ(log(), "Error 15: /dev/kv-no-such-port: No such file or directory\n");
  session().errorManager->setDebugMode(false);
}

}  // namespace
}  // namespace kv::test
