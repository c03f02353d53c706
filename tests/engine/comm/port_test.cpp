// The port over the scripted module: what reaches the driver, in which order
// and with which time-out, and what the front doors report.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>

#include "comm/comm_port.h"
#include "comm/select_driver.h"
#include "comm_fixture.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "support/capture.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

class Port : public CommTest {
 protected:
  CcommPort& port() { return *session().commPort; }
  // One serial read with the engine's time-out; returns the time-out the
  // driver was given.
  std::string serialRead(std::uint16_t engineMs) {
    // One queued character lets the read succeed. Taking the calls also empties the record, so the
    // returned line belongs to this read: count 1, terminator 0, then the time-out in
    // milliseconds.
    std::array<char, 16> buffer{};
    Scripted::queueRead("x");
    port().read(buffer, 1, '\0', engineMs);
    return Scripted::takeCalls();
  }
};

TEST_F(Port, SetTimeoutAcceptsTenToThreeThousandSixHundredSeconds) {
  select(1);
  // Both sides of the range are tried, and 4294967295, the largest 32-bit value, would show a
  // product with 1000 that wraps round.
  for (unsigned refused : {0u, 9u, 3601u, 4294967295u}) EXPECT_EQ(ispSetTimeout(refused, 1), 0) << refused;
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 150\n") << "a refused time-out changes nothing";
  EXPECT_EQ(ispSetTimeout(10, 1), 1);
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 10000\n");
  EXPECT_EQ(ispSetTimeout(3600, 1), 1);
  // 3,600,000 ms does not fit the serial driver's 16 bits: it waits longest.
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 65535\n");
  EXPECT_EQ(test::lastError(), PASS) << "nothing stored either way";
}

// A one-shot time-out replaces the engine's value for the next read and is then used up: 20 s
// gives 20000, and the reads after it get their own 150 and 300. A permanent one stays until
// another is set.
TEST_F(Port, OneShotServesOneReadAndPermanentEvery) {
  select(1);
  ASSERT_EQ(ispSetTimeout(20, 0), 1);
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 20000\n");
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 150\n");
  EXPECT_EQ(serialRead(300), "ReadRS232 1 0 300\n");
  ASSERT_EQ(ispSetTimeout(20, 1), 1);
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 20000\n");
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 20000\n");
  // The JNI door sets a permanent one.
  ASSERT_TRUE(Java_com_kavro_drev_Java2c_setTimeOut(env(), nullptr, 30));
  // The refused value leaves the 30 seconds in force, as the two reads below show.
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_setTimeOut(env(), nullptr, -5));
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 30000\n");
  EXPECT_EQ(serialRead(150), "ReadRS232 1 0 30000\n");
}

TEST_F(Port, TheConfiguredTimeoutServesEveryReadKindAndSurvivesReselection) {
  select(1);
  // Set while the serial driver is selected and used by the CAN read after it: the time-out
  // belongs to the session's port, not to the driver. The second read is back at its own 40 ms.
  ASSERT_EQ(ispSetTimeout(3600, 0), 1);
  select(7);  // a CAN module
  CanMessage message{};
  Scripted::queueRead("123 01 AA");
  ASSERT_TRUE(port().readCan(message, 40));
  Scripted::queueRead("123 01 AA");
  ASSERT_TRUE(port().readCan(message, 40));
  // CAN and USB drivers take the full 32-bit value.
  EXPECT_EQ(Scripted::takeCalls(), "ReadCAN 3600000\nReadCAN 40\n");

  ASSERT_EQ(ispSetTimeout(25, 1), 1);
  select(9);  // USB
  std::array<std::uint8_t, 4> bytes{};
  // For USB the queued text is hexadecimal, two digits a byte, so eight digits arrive as four
  // bytes.
  Scripted::queueRead("01020304");
  EXPECT_EQ(port().readUsb(bytes, 4, 500), 4);
  EXPECT_EQ(Scripted::takeCalls(), "ReadUSB 4 25000\n");
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST_F(Port, ReadCopiesTheTextCutToTheCallersBuffer) {
  select(1);
  std::array<char, 8> sync{};
  Scripted::queueRead(std::string(5000, 'Z'));  // the module stores 4096 of them
  // The terminator '\n' shows as 10 in the recorded call. The module has far more text than fits,
  // and the copy must stop at the caller's eight bytes.
  ASSERT_TRUE(port().read(sync, 0, '\n', 100));
  EXPECT_EQ(std::string(sync.data()), "ZZZZZZZ") << "seven characters and the terminator";
  // Counts above what any buffer holds reach the driver as the most it may store.
  ASSERT_FALSE(port().read(sync, 100000, '\0', 100));
  EXPECT_EQ(sync[0], '\0') << "a failed read leaves the empty text";
  EXPECT_EQ(Scripted::takeCalls(), "ReadRS232 0 10 100\nReadRS232 4096 0 100\n");
}

TEST_F(Port, ModemLinesInvertRts) {
  select(1);
  EXPECT_EQ(ispSetDtrLow(), 1);
  EXPECT_EQ(ispSetDtrHigh(), 1);
  EXPECT_EQ(ispSetRtsLow(), 1);
  EXPECT_EQ(ispSetRtsHigh(), 1);
  // DTR follows its function's name, while RTS low is SetRts and RTS high is ClearRts.
  EXPECT_EQ(Scripted::takeCalls(), "ClearDtr\nSetDtr\nSetRts\nClearRts\n");
  // The functions report 1 whatever the line did.
  Scripted::setResult("SetDtr", 0);
  EXPECT_EQ(ispSetDtrHigh(), 1);
  // The port's own method does pass the driver's result on, unlike the C function above it.
  EXPECT_FALSE(port().setDtrHigh());
}

// The expected calls and the expected steps describe the same four moves, once in the driver's
// names and once in the C functions' names; RTS is inverted between the two.
struct AutoIspCase {
  bool jni;  // through the JNI door, which runs the C function
  bool dtr, rts;
  const char* calls;
  const char* steps;  // the step functions, in order
};

class AutoIsp : public Port, public testing::WithParamInterface<AutoIspCase> {};

// RTS goes to its requested level first and back last, with the DTR pulse in between. With both
// flags true that is SetRts, SetDtr, ClearDtr, ClearRts. Turning a flag over exchanges the two
// moves of its line and leaves the other line alone.
TEST_P(AutoIsp, PulsesDtrInsideRtsAndLogsEachStep) {
  const auto& c = GetParam();
  select(1);
  ispSetDebugMode(1);
  clearLog();
  if (c.jni) {
    EXPECT_TRUE(Java_com_kavro_drev_Java2c_setAutoIsp(env(), nullptr, c.dtr, c.rts));
  } else {
    EXPECT_EQ(ispSetAutoIsp(c.dtr, c.rts), 1);
  }
  EXPECT_EQ(Scripted::takeCalls(), c.calls);
  std::string banners = "\n***** ispSetAutoIsp *****\n";
  std::istringstream steps(c.steps);
  // The steps are split at the spaces, and each becomes one banner after that of ispSetAutoIsp
  // itself.
  for (std::string step; steps >> step;) banners += "\n***** " + step + " *****\n";
  EXPECT_EQ(log(), banners);
}

// Each line in both polarities, and the two polarities apart, so that a swap
// of DTR and RTS shows.
INSTANTIATE_TEST_SUITE_P(Polarities, AutoIsp,
                         testing::Values(AutoIspCase{false, true, true, "SetRts\nSetDtr\nClearDtr\nClearRts\n",
                                                     "ispSetRtsLow ispSetDtrHigh ispSetDtrLow ispSetRtsHigh"},
                                         AutoIspCase{true, false, false, "ClearRts\nClearDtr\nSetDtr\nSetRts\n",
                                                     "ispSetRtsHigh ispSetDtrLow ispSetDtrHigh ispSetRtsLow"},
                                         AutoIspCase{false, true, false, "ClearRts\nSetDtr\nClearDtr\nSetRts\n",
                                                     "ispSetRtsHigh ispSetDtrHigh ispSetDtrLow ispSetRtsLow"},
                                         AutoIspCase{true, false, true, "SetRts\nClearDtr\nSetDtr\nClearRts\n",
                                                     "ispSetRtsLow ispSetDtrLow ispSetDtrHigh ispSetRtsHigh"}));

// With the session gone the call has no port to work on. The JNI door reports this by its false
// result alone, where a failed open would raise a Java exception.
TEST_F(Port, AutoIspAfterTheSessionEndedFailsAtOnceWithoutAnException) {
  ispExit();
  EXPECT_EQ(ispSetAutoIsp(1, 0), 0);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_setAutoIsp(env(), nullptr, JNI_FALSE, JNI_TRUE));
  EXPECT_EQ(takeJavaException(), "");
}

// The entry is the text in the protocol's command table; the code is the last number the driver's
// open receives.
struct StopBitCase {
  const char* entry;
  int code;
};

class StopBits : public Port, public testing::WithParamInterface<StopBitCase> {};

TEST_P(StopBits, FollowTheProtocolsEntry) {
  select(1);
  putCommand(host_, "stop_bit", GetParam().entry);
  // An old error is stored first, so that PASS afterwards shows a successful open clearing the
  // register.
  test::setError(HARDWARE_NOT_FOUND);
  EXPECT_EQ(ispOpenRs232Port("/dev/ttyKV0", 57600), 1);
  EXPECT_EQ(test::lastError(), PASS);
  EXPECT_EQ(Scripted::takeCalls(), "OpenRS232 /dev/ttyKV0 57600 0 8 " + std::to_string(GetParam().code) + "\n");
}

// The code is not the number of stop bits: "2" gives 2, but "1" gives 0, and both "1.5" and an
// empty entry give 1.
INSTANTIATE_TEST_SUITE_P(Entries, StopBits,
                         testing::Values(StopBitCase{"1", 0}, StopBitCase{"2", 2}, StopBitCase{"1.5", 1},
                                         StopBitCase{"", 1}));

TEST_F(Port, SerialOpenWithoutAStopBitEntryFailsWith14) {
  select(1);
  // The entry is fetched before the driver is called, so a protocol table without it stops the
  // open early and leaves the port untouched.
  removeCommand(host_, "stop_bit");
  EXPECT_EQ(ispOpenRs232Port("/dev/ttyKV0", 9600), 0);
  EXPECT_EQ(test::lastError(), COMMAND_NOT_FOUND);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Command does not exist.");
  EXPECT_EQ(Scripted::takeCalls(), "") << "the driver is not asked to open";

  jstring port = env()->NewStringUTF("/dev/ttyKV0");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_openRs232Port(env(), nullptr, port, 9600));
  // Through the JNI door the same failure becomes a Java exception that carries the register's
  // text.
  EXPECT_EQ(takeJavaException(), "Command does not exist.");
  env()->DeleteLocalRef(port);
}

TEST_F(Port, OpenFailuresStoreTheirCodes) {
  select(1);
  putCommand(host_, "stop_bit", "1");
  Scripted::setResult("OpenRS232", 0);
  // The earlier error has a detail, which the new failure must replace; otherwise the old reason
  // would appear beside the new code.
  test::setError(CANNOT_OPEN_FILE, "an earlier failure's reason");
  EXPECT_EQ(ispOpenRs232Port("/dev/ttyKV0", 9600), 0);
  EXPECT_EQ(test::lastError(), CANNOT_OPEN_PORT);
  EXPECT_STREQ(ispGetLastErrorDetail(), "") << "a module that gives no reason leaves no detail";

  // The JNI door raises on failure and stores nothing on success.
  jstring port = env()->NewStringUTF("/dev/ttyKV0");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_openRs232Port(env(), nullptr, port, 9600));
  EXPECT_EQ(takeJavaException(), "Cannot open port.");
  Scripted::setResult("OpenRS232", 1);
  // A different error is planted to show that a successful open through the JNI door leaves the
  // register as it was, while the C function sets it to PASS.
  test::setError(TIMEOUT_ERROR);
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_openRs232Port(env(), nullptr, port, 9600));
  EXPECT_EQ(takeJavaException(), "");
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR);
  env()->DeleteLocalRef(port);

  select(3);
  Scripted::setResult("OpenCAN", 0);
  EXPECT_EQ(ispOpenCanPort(1, 2, 3), 0);
  EXPECT_EQ(test::lastError(), CANNOT_OPEN_PORT);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_initCan(env(), nullptr, 1, 2, 3));
  EXPECT_EQ(takeJavaException(), "Cannot open port.");

  select(2);
  Scripted::setResult("OpenUSB", 0);
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_openUsbPort(env(), nullptr, 0x1234, 0x2ff4));
  EXPECT_EQ(takeJavaException(), "Could not open USB device.");
  // A failed USB open has its own code and message, apart from the one that serial and CAN share.
  EXPECT_EQ(test::lastError(), CANNOT_OPEN_USB);
}

TEST_F(Port, CanAndUsbOpensLogTheirBanners) {
  ispSetDebugMode(1);
  select(3);
  clearLog();
  EXPECT_EQ(ispOpenCanPort(1, 2, 3), 1);
  EXPECT_EQ(log(), "\n***** ispOpenCanPort 1 2 3 *****\n");
  select(2);
  selectNewDevice(host_, "KV32U4", "USB_DFU_01", 0x2ff4);
  // Cleared once the device is in place, so that what remains is the banner of the open alone.
  clearLog();
  EXPECT_EQ(ispOpenUsbPort(), 1);
  EXPECT_EQ(log(), "\n***** ispOpenUsbPort *****\n");
}

TEST_F(Port, CanOpenPassesTheThreeValuesBetweenZeros) {
  select(4);
  test::setError(TIMEOUT_ERROR);
  // The arguments land in the first, third and fifth places, and -1 keeps its sign on the way: 250
  // 0 -1 0 7.
  EXPECT_EQ(ispOpenCanPort(250, -1, 7), 1);
  EXPECT_EQ(test::lastError(), PASS);
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_initCan(env(), nullptr, 500, 0, 2));
  EXPECT_EQ(Scripted::takeCalls(), "OpenCAN 250 0 -1 0 7\nOpenCAN 500 0 0 0 2\n");
}

TEST_F(Port, UsbOpenTakesTheVendorSettingAndTheDevicesProductId) {
  select(2);
  selectNewDevice(host_, "KV32U4", "USB_DFU_01", 0x2ff4);
  // Without the setting the vendor id is 0x1209, recorded in decimal as 4617; the product id 12276
  // is the device's 0x2ff4.
  unsetenv("KVISP_USB_VENDOR_ID");
  test::setError(TIMEOUT_ERROR);
  EXPECT_EQ(ispOpenUsbPort(), 1);
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR) << "the USB open stores nothing on success";
  setenv("KVISP_USB_VENDOR_ID", "0xBEEF", 1);
  EXPECT_EQ(ispOpenUsbPort(), 1);
  // The JNI door takes both ids from its caller: the vendor setting is still 0xBEEF here, and
  // 0x1111 is what reaches the driver.
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_openUsbPort(env(), nullptr, 0x1111, 0x2222));
  EXPECT_EQ(Scripted::takeCalls(), "OpenUSB 4617 12276\nOpenUSB 48879 12276\nOpenUSB 4369 8738\n");
  // A setting that is no vendor id opens nothing.
  setenv("KVISP_USB_VENDOR_ID", "vendor", 1);
  EXPECT_EQ(ispOpenUsbPort(), 0);
  EXPECT_EQ(test::lastError(), CANNOT_OPEN_USB);
  EXPECT_EQ(Scripted::takeCalls(), "");
  // The setting must be gone before the next check, so that the host's failure is what stops the
  // open there.
  unsetenv("KVISP_USB_VENDOR_ID");
  // The host failing to give its device.
  callVoidWithString(host_, "failOn", "getDevice");
  CapturedFd err(2);  // the JVM describes the exception
  EXPECT_EQ(ispOpenUsbPort(), 0);
  err.take();
  EXPECT_EQ(test::lastError(), JVM_ERROR);
  EXPECT_EQ(Scripted::takeCalls(), "");
}

TEST_F(Port, WriteGoesToTheKindsWriter) {
  select(1);
  EXPECT_TRUE(port().write(":00000001FF"));
  Scripted::setResult("WriteRS232", 0);
  EXPECT_FALSE(port().write("U"));
  select(8);
  EXPECT_TRUE(port().write("7A1 01 00"));
  EXPECT_TRUE(port().updateRxFilter(0x40));
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_updateCanCmds(env(), nullptr, 0x41));
  // The serial write is not in this record, because selecting the CAN module cleared it. The
  // filter values 0x40 and 0x41 appear in decimal.
  EXPECT_EQ(Scripted::takeCalls(), "WriteCAN 7A1 01 00\nUpdateRxFilter 64\nUpdateRxFilter 65\n");
  select(2);
  // Neither refused call reaches the module: the record below holds the writeUsb line alone.
  EXPECT_FALSE(port().write("0100")) << "USB frames go through writeUsb";
  EXPECT_FALSE(port().updateRxFilter(1));
  EXPECT_TRUE(port().writeUsb("0100"));
  EXPECT_EQ(Scripted::takeCalls(), "WriteUSB 0100\n");
}

TEST_F(Port, DfuStatusCallsReachTheUsbModuleOnly) {
  std::array<std::uint8_t, 6> status{};
  select(1);
  // On a serial driver the status request gives -1; on USB the result is the number of bytes
  // received, six from the twelve queued digits.
  EXPECT_EQ(port().dfuGetStatus(status), -1);
  select(2);
  Scripted::queueRead("000000020A00");
  EXPECT_EQ(port().dfuGetStatus(status), 6);
  EXPECT_EQ(status, (std::array<std::uint8_t, 6>{0, 0, 0, 2, 0x0a, 0}));
  EXPECT_EQ(port().dfuClearStatus(), 1);
  EXPECT_EQ(Scripted::takeCalls(), "DfuGetStatus\nDfuClearStatus\n");
}

TEST_F(Port, CloseFollowsTheKind) {
  select(1);
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_closePort(env(), nullptr));
  select(3);
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_closePort(env(), nullptr));
  // The selection of the CAN module cleared the record, so the serial close is not listed here.
  EXPECT_EQ(Scripted::takeCalls(), "CloseCAN\n");
  // The driver is selected directly because the fixture's select asserts success. After this
  // failed selection there is no hardware, and the close raises an exception.
  EXPECT_FALSE(test::selectDriver(0));
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_closePort(env(), nullptr));
  EXPECT_EQ(takeJavaException(), "Hardware does not exist.");
}

TEST_F(Port, FrameLogNumbersEveryFrameOfEveryKind) {
  select(1);
  ispSetDebugMode(1);
  clearLog();
  // Numbers are compared relative to this start value, since the counter need not be at zero when
  // the test begins.
  const std::uint32_t n = session().frameCounter;
  const auto num = [n](std::uint32_t i) { return std::to_string(n + i); };

  std::array<char, 16> text{};
  EXPECT_TRUE(port().write(":00000001FF"));
  Scripted::queueRead("Y\r\n");
  EXPECT_TRUE(port().read(text, 0, '\n', 100));
  EXPECT_FALSE(port().read(text, 1, '\0', 100));  // failed reads log nothing

  select(5);
  CanMessage message{};
  EXPECT_TRUE(port().write("7A1 01 00"));
  Scripted::queueRead("7A1 03 0BFF00");
  EXPECT_TRUE(port().readCan(message, 100));
  EXPECT_FALSE(port().readCan(message, 100));

  select(10);
  std::array<std::uint8_t, 6> bytes{};
  EXPECT_TRUE(port().writeUsb("0100"));
  Scripted::queueRead("00AB0C");
  EXPECT_EQ(port().readUsb(bytes, 6, 100), 3);
  // Nothing is queued, so the read fails, yet a failed USB read still takes a number and logs an
  // empty frame, unlike the failed serial and CAN reads.
  EXPECT_EQ(port().readUsb(bytes, 2, 100), -1);

  EXPECT_EQ(log(), num(0) + " >> :00000001FF\n" +    //
                       num(1) + " << Y\r\n\n" +      //
                       num(2) + " >> 7A1 01 00\n" +  //
                       num(3) + " << 7A1 03 0BFF00\n" + "\n" + num(4) + " >> 0100\n" +
                       // The requested length is logged, whatever arrived.
                       num(5) + " << 00AB0C000000\n" + num(6) + " << \n");
  // Seven numbers are used: a write and a read for each of the three kinds, and the failed USB
  // read.
  EXPECT_EQ(session().frameCounter, n + 7);
}

// The same reply twice: as the bytes the module delivers, and as the UTF-16 units the host's log
// must hold.
struct RawReplyCase {
  const char* bytes;
  std::u16string chars;
};

class RawReplies : public Port, public testing::WithParamInterface<RawReplyCase> {};

// A garbled reply is outside input: whatever bytes it holds, each reaches the
// host's log as the one character of the same value.
TEST_P(RawReplies, ReachTheLogOneCharacterPerByte) {
  const auto& c = GetParam();
  select(1);
  ispSetDebugMode(1);
  clearLog();
  const std::string n = std::to_string(session().frameCounter);
  std::array<char, 8> text{};
  Scripted::queueRead(c.bytes);
  // The exact count is asked for with terminator 0, so no byte value within the reply can end it
  // early.
  ASSERT_TRUE(port().read(text, static_cast<std::int32_t>(std::strlen(c.bytes)), '\0', 100));
  EXPECT_EQ(std::string(text.data()), c.bytes);
  EXPECT_EQ(takeJavaException(), "");
  // The frame number was read before the frame was logged; its digits are ASCII and widen one by
  // one to UTF-16.
  EXPECT_EQ(logChars(), std::u16string(n.begin(), n.end()) + u" << " + c.chars + u"\n");
}

// The first reply and the lone 80 in the last are not valid UTF-8, so a log that decoded its text
// would change or reject them. The z after \x80 is no hexadecimal digit and so ends the escape.
INSTANTIATE_TEST_SUITE_P(Bytes, RawReplies,
                         testing::Values(RawReplyCase{"\xff\xe0", u"\u00ff\u00e0"},
                                         // Valid UTF-8 for one character, still two bytes.
                                         RawReplyCase{"\xc3\xa9", u"\u00c3\u00a9"},
                                         RawReplyCase{"A\x80z", u"A\u0080z"}));

// The frames still pass in both directions; it is just their log lines that depend on debug mode.
TEST_F(Port, FramesAreNotLoggedWithDebugModeOff) {
  select(1);
  std::array<char, 4> text{};
  Scripted::queueRead("Y");
  EXPECT_TRUE(port().write("U"));
  EXPECT_TRUE(port().read(text, 1, '\0', 100));
  EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace kv::test
