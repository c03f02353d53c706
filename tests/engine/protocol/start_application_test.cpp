// Starting the application, and ISP mode on engines that have none, through
// the C door against the simulated serial boot loaders.
#include <gtest/gtest.h>

#include <string>

#include "kvjniisp.h"
#include "serial_rig.h"
#include "support/capture.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

// One row: the arguments for ispEnterAppliMode, then its return value, the code it must store and
// the frame that must go out.
struct StartCase {
  const char* protocol;
  int withReset;
  int address;
  int result;
  int code;
  const char* sent;  // nullptr: nothing
};

class StartApplication : public SerialRig, public testing::WithParamInterface<StartCase> {};

TEST_P(StartApplication, SendsTheStartCommand) {
  const StartCase& c = GetParam();
  // The seventh character of the protocol name picks the part, so "RS232_I01" runs on ZR4410PK and
  // "RS232_S03" on ZR2132SC. A name in the table needs at least seven characters.
  startSimulated(c.protocol, c.protocol[6] == 'I' ? "ZR4410PK" : "ZR2132SC");
  EXPECT_EQ(ispEnterAppliMode(c.withReset, c.address), c.result);
  EXPECT_EQ(storedCode(), c.code);
  // A null sent cannot be compared as text, so the refused rows end here.
  if (c.sent == nullptr) {
    EXPECT_TRUE(nothingSent());
    return;
  }
  // This has to be an ASSERT, since the next line indexes the first frame.
  ASSERT_EQ(framesTaken(1).size(), 1U);
  EXPECT_EQ(framesTaken(1)[0], c.sent);
  // The model's own record of the start command must match too, not only the frame on the line.
  EXPECT_EQ(line().withModel([&](sim::TargetModel&) { return model().startCommand(); }), c.sent);
}

// Without a reset the address fills the last four digits, zero-padded: 0x1F gives 001F and 0xABC
// gives 0ABC. 0xFFFF is the largest accepted. A withReset of 7 counts as a reset like 1, and
// 0x12345 passes with a reset because the range matters only when the address is sent.
INSTANTIATE_TEST_SUITE_P(Table, StartApplication,
                         testing::Values(StartCase{"RS232_I01", 0, 0x2000, 1, PASS, ":020000052000"},
                                         // With a reset the address is not used.
                                         StartCase{"RS232_I01", 1, 0x2000, 1, PASS, ":03000003030000F7"},
                                         StartCase{"RS232_I01", 0, 0x1F, 1, PASS, ":02000005001F"},
                                         StartCase{"RS232_I01", 0, 0xFFFF, 1, PASS, ":02000005FFFF"},
                                         StartCase{"RS232_I02", 0, 0, 1, PASS, ":020000050000"},
                                         StartCase{"RS232_S03", 0, 0xABC, 1, PASS, ":020000050ABC"},
                                         StartCase{"RS232_S03", 7, 0, 1, PASS, ":03000003030000F7"},
                                         // Four digits cannot hold these: nothing is sent.
                                         StartCase{"RS232_I01", 0, 0x10000, 0, ADDRESS_OUT_OF_RANGE, nullptr},
                                         StartCase{"RS232_S00", 0, -1, 0, ADDRESS_OUT_OF_RANGE, nullptr},
                                         StartCase{"RS232_I01", 1, 0x12345, 1, PASS, ":03000003030000F7"}));

TEST_F(SerialRig, StartWithoutItsEntryFailsWith14) {
  startSimulated("RS232_I01", "ZR4410PK");
  // Only the entry without reset goes, so the second call below shows that each way of starting
  // looks up its own entry.
  removeCommand("startAppliWithoutReset");
  EXPECT_EQ(ispEnterAppliMode(0, 0x2000), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_EQ(ispEnterAppliMode(1, 0), 1) << "the other entry is still there";
}

TEST_F(SerialRig, StartLogsItsBanner) {
  startSimulated("RS232_S00", "ZR2132SC");
  ispSetDebugMode(1);
  CapturedFd out(1);
  EXPECT_EQ(ispEnterAppliMode(0, 0x2000), 1);
  const std::string log = out.take();
  // The banner is 31 characters long with its two line breaks, and whatever is logged after it is
  // left open.
  EXPECT_EQ(log.substr(0, 31), "\n***** ispEnterAppliMode *****\n") << log;
  ispSetDebugMode(0);
}

TEST_F(SerialRig, StartWithoutAnEngineFails) {
  startSimulated("RS232_I01", "ZR4410PK");
  // The session stays open and only its engine is dropped, so both calls must check for one
  // themselves.
  session().protocol.reset();
  EXPECT_EQ(ispEnterAppliMode(1, 0), 0);
  EXPECT_EQ(storedCode(), PROTOCOL_NOT_FOUND);
  EXPECT_EQ(ispEnterIspMode(1, 0), 0);
}

TEST_F(SerialRig, IspModeOnASerialEngineDoesNothing) {
  startSimulated("RS232_I02", "ZR4410PK");
  EXPECT_EQ(ispEnterIspMode(3, 0x55), 1);
  EXPECT_EQ(storedCode(), PASS);
  EXPECT_TRUE(nothingSent());
}

}  // namespace
}  // namespace kv::test
