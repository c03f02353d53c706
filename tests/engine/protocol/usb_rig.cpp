/*
 * Sets up a session around one USB DFU engine whose driver is a scripted module. The constructor
 * points the driver search at that module, start builds host, part, protocol table and engine in
 * that order, and TearDown undoes it. The other helpers reach the module through controls looked
 * up by name, or edit the host's state through Java calls.
 */
#include "usb_rig.h"

#include "comm/select_driver.h"
#include "frame/hex_text.h"
#include "host/drev.h"
#include "session/session.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/scripted_controls.h"
#include "support/session_access.h"

namespace kv::test {

// Six bytes, the length of a complete DFU status: statusRecord(3) is "030000000500".
std::string statusRecord(std::uint8_t bStatus) { return hexN(bStatus, 2) + "0000000500"; }

std::string downloaded(const std::string& frame, int statusRequests) {
  std::string calls = "WriteUSB " + frame + "\n";
  for (int i = 0; i < statusRequests; ++i) calls += "DfuGetStatus\n";
  return calls;
}

UsbRig::UsbRig() : driverPath_("KVISP_DRIVER_PATH", (std::string(KV_TEST_MODULE_DIR) + "/scripted").c_str()) {}

void UsbRig::start(const std::string& protocol, const std::string& part) {
  host_ = startSession();
  // A failed ASSERT returns from start only; the test body carries on.
  ASSERT_TRUE(test::selectDriver(2)) << "the scripted USB module";
  callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", part);
  callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", protocol);
  createProtocol(protocol);
  ASSERT_NE(session().protocol, nullptr);
  // Reset comes after the engine is created, so calls made during the set-up do not appear in
  // takeCalls.
  if (const auto reset = scripted<void (*)()>("KvTestReset")) reset();
  session().nativeBuffer.attachForTest(buffer);
  test::setError(PASS);
}

void UsbRig::TearDown() {
  // The session must let go of the array before the fixture, which owns it, is destroyed.
  session().nativeBuffer.attachForTest({});
  session().protocol.reset();
  endSession();
  if (host_ != nullptr) env()->DeleteGlobalRef(host_);
  host_ = nullptr;
}

std::string UsbRig::takeCalls() {
  const auto take = scripted<const char* (*)()>("KvTestTakeCalls");
  return take != nullptr ? take() : "";
}

void UsbRig::queue(const std::string& hexPairs) {
  if (const auto q = scripted<void (*)(const char*)>("KvTestQueueRead")) q(hexPairs.c_str());
}

void UsbRig::setResult(const std::string& function, int value) {
  if (const auto set = scripted<void (*)(const char*, int32_t)>("KvTestSetResult")) set(function.c_str(), value);
}

void UsbRig::selectBuffer(int index) { test::drev(env()).device().setCurrentBuffer(index); }

void UsbRig::putCommand(const std::string& name, const std::string& text, int expectedNumChars) {
  callHost(host_, "putCommand", "(Ljava/lang/String;Ljava/lang/String;I)V", name, &text, expectedNumChars);
}

void UsbRig::removeCommand(const std::string& name) { callHost(host_, "removeCommand", "(Ljava/lang/String;)V", name); }

void UsbRig::failDeviceOn(const std::string& method) {
  callHost(host_, "failDeviceOn", "(Ljava/lang/String;)V", method);
}

}  // namespace kv::test
