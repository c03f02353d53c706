// The engine's typed wrappers against the real Java host layer: every method
// the engine calls must exist with the signature it uses, and a failing host
// method must reach the engine as 58.
#include <gtest/gtest.h>

#include <string>

#include "frame/status.h"
#include "host/drev.h"
#include "host/java.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv {
namespace {

// Drives the typed wrappers for Drev, the device and the command table against a live Java host
// object, held as a global reference from SetUp to TearDown. What the wrappers set is read back
// through them, or straight from the host with callInt and callString, so both sides of the JNI
// border are checked. The failure tests either arm a Java method by name or pass a bad part name,
// then expect a status Failure and the matching last error.
class HostObjects : public testing::Test {
 protected:
  void SetUp() override { host_ = test::startSession(); }
  void TearDown() override { test::env()->DeleteGlobalRef(host_); }

  // Built anew on each call from the session's callJava, so it works only once SetUp has started
  // the session.
  static host::Drev drev() { return test::drev(session().java.callJava()); }

  jobject host_ = nullptr;
};

TEST_F(HostObjects, ShippedPartThroughTheDeviceWrapper) {
  drev().parseXmlPartFile("VX3256CM");
  const host::Device device = drev().device();
  EXPECT_EQ(device.name(), "VX3256CM");
  EXPECT_EQ(device.protocolListString(), "RS232_I02, USB_DFU_02");
  EXPECT_EQ(device.usbPid(), 0x5A32);
  EXPECT_EQ(device.base32(), 0x08000000u);

  // Buffer 0 is current after a parse. Calls without an index speak of the current buffer, while
  // bufferSize(3) asks about another one without switching to it.
  EXPECT_EQ(device.currentBufferIdx(), 0);
  EXPECT_EQ(device.bufferSize(), 0x40000);
  EXPECT_EQ(device.bufferSize(3), 0x2000);
  EXPECT_EQ(device.bufferAddrMin(), 0);
  EXPECT_EQ(device.bufferAddrMax(), 0x3FFFF);
  EXPECT_EQ(device.bufferData(0x3FFFF), 0xFF);

  device.setCurrentBuffer("bootloader");
  EXPECT_EQ(device.currentBufferIdx(), 3);
  device.setBufferAddrMin(0x10);
  device.setBufferAddrMax(0x20);
  const auto write = device.bufferWriter();
  write(0x10, 0x5A);
  device.setBufferData(0x11, 0xA5);
  EXPECT_EQ(device.bufferData(0x10), 0x5A);
  EXPECT_EQ(device.bufferData(0x11), 0xA5);
  // Switching back to 0 before reading range 3 shows that the setters changed buffer 3 itself and
  // that the indexed getters do not depend on the current buffer.
  device.setCurrentBuffer(0);
  EXPECT_EQ(device.bufferAddrMin(3), 0x10);
  EXPECT_EQ(device.bufferAddrMax(3), 0x20);

  device.setCurrentBuffer(13);  // no such memory: an empty buffer, no exception
  EXPECT_EQ(device.bufferSize(), 0);
  device.randomizeBuffer();
}

TEST_F(HostObjects, DeviceIndexAndTheDrevCallsTheDoubleRecords) {
  EXPECT_GE(drev().deviceIndex("ZR4410PK"), 0);
  EXPECT_EQ(drev().deviceIndex("ZR0000XX"), -1);

  drev().dataLog("\n***** ispExit *****\n");
  drev().useFileLogging(false);
  drev().closeLogFile();
  drev().setHexFileCodeSize(161);
  EXPECT_EQ(test::callString(host_, "log"), "\n***** ispExit *****\n");
  EXPECT_EQ(test::callInt(host_, "lastFileLogging"), 0);
  EXPECT_EQ(test::callInt(host_, "closeLogFileCalls"), 1);
  EXPECT_EQ(test::callInt(host_, "getHexFileCodeSize"), 161);
}

TEST_F(HostObjects, CommandTableThroughFetchCommand) {
  test::callVoidWithString(host_, "loadProtocolTable", "RS232_I01");
  std::string command;
  // Starts at -1, so the 1 expected for "sync" and the 0 for "stop_bit" must both have been
  // written by fetchCommand.
  std::int32_t replyLength = -1;
  test::fetchCommand("sync", command, replyLength);
  EXPECT_EQ(command, "U");
  EXPECT_EQ(replyLength, 1);
  test::fetchCommand("stop_bit", command, replyLength);
  EXPECT_EQ(command, "1");
  EXPECT_EQ(replyLength, 0);

  EXPECT_EQ(test::thrownForm([&] { test::fetchCommand("no_such_command", command, replyLength); }),
            Failure::Form::status);
  EXPECT_EQ(test::lastError(), COMMAND_NOT_FOUND);
}

TEST_F(HostObjects, AFailingHostMethodReachesTheEngineAs58) {
  drev().parseXmlPartFile("ZR4410PK");
  test::callVoidWithString(host_, "loadProtocolTable", "RS232_I01");
  test::CapturedFd err(2);  // the engine describes each Java exception there
  std::string command;
  std::int32_t replyLength = 0;

  test::callVoidWithString(host_, "failDeviceOn", "getBufferSize");
  EXPECT_EQ(test::thrownForm([&] { drev().device().bufferSize(); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), JVM_ERROR);
  // Only the armed method fails. This call also needs the earlier Java exception to be cleared,
  // since JNI allows hardly any call while one is pending.
  EXPECT_EQ(drev().device().bufferData(0), 0xFF);

  test::callVoidWithString(host_, "failProtocolOn", "getCommand");
  EXPECT_EQ(test::thrownForm([&] { test::fetchCommand("sync", command, replyLength); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), JVM_ERROR);

  // getCommand is still armed here; without the clear, the next failure could not be put down to
  // getProtocol.
  test::callVoid(host_, "clearFailures");
  test::callVoidWithString(host_, "failOn", "getProtocol");
  EXPECT_EQ(test::thrownForm([&] { test::fetchCommand("sync", command, replyLength); }), Failure::Form::status);
  test::callVoid(host_, "clearFailures");
  test::setError(PASS);
  test::fetchCommand("sync", command, replyLength);
  EXPECT_EQ(command, "U");
  EXPECT_NE(err.take().find("fails as the test asked"), std::string::npos);
}

TEST_F(HostObjects, ABadPartNameReachesTheEngineAs58) {
  test::CapturedFd err(2);
  EXPECT_EQ(test::thrownForm([&] { drev().parseXmlPartFile("../parts/ZR4410PK"); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), JVM_ERROR);
  // The code alone does not tell which name was refused; the exception text on standard error
  // quotes it.
  EXPECT_NE(err.take().find("invalid part name \"../parts/ZR4410PK\""), std::string::npos);
}

}  // namespace
}  // namespace kv
