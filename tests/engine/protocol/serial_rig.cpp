/*
 * Builds and takes down the environment in which a test drives one serial engine against a target
 * on a pty. Both ways of starting create a model, keep a plain pointer to it for the test and hand
 * its ownership on to the common start, which sets up host, module, part, table and engine before
 * it opens the line. From then on tests change the host's table and buffer selection, and look at
 * the model through the line's withModel.
 */
#include "serial_rig.h"

#include <chrono>
#include <thread>

#include "comm/comm_port.h"
#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "host/drev.h"
#include "session/session.h"
#include "sim/serial_models.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/shipped_protocols.h"

namespace kv::test {

int storedCode() { return test::lastError(); }

void SerialRig::start(const std::string& protocol, const std::string& part, std::unique_ptr<sim::TargetModel> model) {
  host_ = startSession();
  ASSERT_TRUE(test::selectDriver(1)) << "the serial module";
  callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", part);
  callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", protocol);
  createProtocol(protocol);
  ASSERT_NE(session().protocol, nullptr);
  // The target now owns the model; model_ or script_ stays valid only until target_ is reset.
  target_ = std::make_unique<sim::PtyTarget>(std::move(model));
  ASSERT_TRUE(test::openSerialPort(target_->path(), 115200));
  session().nativeBuffer.attachForTest(buffer);
  // Drops whatever code the setup left, so that storedCode() speaks for the test alone.
  test::setError(PASS);
}

void SerialRig::startSimulated(const std::string& protocol, const std::string& part) {
  auto model = serialModelFor(protocol);
  ASSERT_NE(model, nullptr);
  model_ = model.get();
  start(protocol, part, std::move(model));
}

void SerialRig::startScripted(const std::string& protocol, const std::string& part) {
  const auto table = sim::ProtocolTable::load(protocolDir() + "/" + protocol + ".xml");
  auto model = std::make_unique<sim::ScriptedSerialTarget>(table.text("sync"), table.text("startAppliWithoutReset"));
  script_ = model.get();
  start(protocol, part, std::move(model));
}

// The buffer is detached and the engine released while the session still exists, and the target
// goes after the session, so the line keeps its far end until then. host_ is null if start() was
// never reached.
void SerialRig::TearDown() {
  session().nativeBuffer.attachForTest({});
  session().protocol.reset();
  endSession();
  target_.reset();
  if (host_ != nullptr) env()->DeleteGlobalRef(host_);
}

void SerialRig::selectBuffer(int index) { test::drev(env()).device().setCurrentBuffer(index); }

void SerialRig::putCommand(const std::string& name, const std::string& text, int expectedNumChars) {
  callHost(host_, "putCommand", "(Ljava/lang/String;Ljava/lang/String;I)V", name, &text, expectedNumChars);
}

void SerialRig::removeCommand(const std::string& name) {
  callHost(host_, "removeCommand", "(Ljava/lang/String;)V", name);
}

std::string SerialRig::command(const std::string& name) {
  std::string text;
  std::int32_t length = 0;
  test::fetchCommand(name, text, length);
  return text;
}

// Gives up after 2 seconds and returns what has arrived, which can be fewer than `count` frames or
// none.
std::vector<std::string> SerialRig::framesTaken(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    auto frames =
        target_->withModel([&](sim::TargetModel&) { return model_ != nullptr ? model_->frames() : script_->frames(); });
    if (frames.size() >= count || std::chrono::steady_clock::now() > deadline) return frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SerialRig::nothingSent() { return !target_->waitReceived(1, std::chrono::milliseconds(50)); }

}  // namespace kv::test
