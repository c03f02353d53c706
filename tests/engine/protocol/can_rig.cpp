/*
 * Drives the engine through test functions looked up by name in the loaded driver module. start()
 * has to come first, since it points the driver path at that module, loads it and creates the
 * engine. Replies are queued before the engine call that reads them, and the calls the engine made
 * are fetched afterwards. Fetching drains the record, and takeFrames() is built on takeCalls(), so
 * asking for frames also discards the other calls.
 */
#include "can_rig.h"

#include <sstream>

#include "comm/select_driver.h"
#include "host/drev.h"
#include "session/session.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/scripted_controls.h"
#include "support/session_access.h"

namespace kv::test {

int canStoredCode() { return test::lastError(); }

void CanRig::start(const std::string& protocol, const std::string& part) {
  // The path must be in place before selectDriver(), which loads the module found there.
  driverPath_.emplace("KVISP_DRIVER_PATH", (std::string(KV_TEST_MODULE_DIR) + "/scripted").c_str());
  host_ = startSession();
  ASSERT_TRUE(test::selectDriver(3)) << "the scripted adapter module";
  // Clears replies, results and calls that an earlier test may have left in the module.
  if (const auto reset = scripted<void (*)()>("KvTestReset")) reset();
  callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", part);
  callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", protocol);
  createProtocol(protocol);
  engine_ = dynamic_cast<CAN_00*>(session().protocol.get());
  ASSERT_NE(engine_, nullptr) << protocol;
  session().nativeBuffer.attachForTest(buffer);
  test::setError(PASS);
}

void CanRig::TearDown() {
  session().nativeBuffer.attachForTest({});
  session().protocol.reset();
  endSession();
  // start() may have stopped before it had a host, hence the null check. The driver path is given
  // up last, after the engine and the session.
  if (host_ != nullptr) env()->DeleteGlobalRef(host_);
  driverPath_.reset();
}

void CanRig::reply(const std::string& frame) {
  if (const auto queue = scripted<void (*)(const char*)>("KvTestQueueRead")) queue(frame.c_str());
}

void CanRig::setResult(const std::string& function, int value) {
  if (const auto set = scripted<void (*)(const char*, int32_t)>("KvTestSetResult")) set(function.c_str(), value);
}

std::vector<std::string> CanRig::takeCalls() {
  std::vector<std::string> calls;
  const auto take = scripted<const char* (*)()>("KvTestTakeCalls");
  if (take == nullptr) return calls;
  std::istringstream lines(take());
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

std::vector<std::string> CanRig::takeFrames() {
  std::vector<std::string> frames;
  for (const auto& call : takeCalls()) {
    // Nine is the length of "WriteCAN ", so "WriteCAN 7100101" gives "7100101". Reads and other
    // calls are dropped.
    if (call.starts_with("WriteCAN ")) frames.push_back(call.substr(9));
  }
  return frames;
}

void CanRig::openNode() {
  // The answer is queued first because selectCanNode() reads it within the call: identifier 710
  // with the two data bytes 01 01. Dropping the calls afterwards lets a test count frames from an
  // open node.
  reply("710 02 0101");
  ASSERT_EQ(engine().selectCanNode(1), 1);
  takeCalls();
  test::setError(PASS);
}

void CanRig::selectBuffer(int index) { test::drev(env()).device().setCurrentBuffer(index); }

void CanRig::putCommand(const std::string& name, const std::string& text, int expectedNumChars) {
  callHost(host_, "putCommand", "(Ljava/lang/String;Ljava/lang/String;I)V", name, &text, expectedNumChars);
}

void CanRig::removeCommand(const std::string& name) { callHost(host_, "removeCommand", "(Ljava/lang/String;)V", name); }

std::string CanRig::command(const std::string& name) {
  std::string text;
  std::int32_t length = 0;
  test::fetchCommand(name, text, length);
  return text;
}

}  // namespace kv::test
