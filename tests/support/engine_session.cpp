/*
 * Sets up an engine session in dependency order and takes it down again: the host comes first
 * because the part and the protocol table are loaded through it, and the engine is created last
 * and released before the session ends.
 */
#include "support/engine_session.h"

#include <gtest/gtest.h>

#include <chrono>

#include "frame/worker.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {

jobject startEngineSession(int hardwareCode, const std::string& part, const std::string& protocol, bool javaDataLog) {
  jobject host = startSession("com/kavro/drev/testing/RecordingDrev", javaDataLog);
  EXPECT_TRUE(selectDriver(hardwareCode)) << "the driver module of hardware " << hardwareCode;
  callHost(host, "parseXmlPartFile", "(Ljava/lang/String;)V", part);
  callHost(host, "loadProtocolTable", "(Ljava/lang/String;)V", protocol);
  createProtocol(protocol);
  EXPECT_NE(session().protocol, nullptr) << protocol;
  return host;
}

void endEngineSession(jobject host) {
  // A timeout here fails the test, but the teardown still runs.
  EXPECT_TRUE(awaitLateWorkers(std::chrono::seconds(70)));
  session().protocol.reset();
  endSession();
  if (host != nullptr) env()->DeleteGlobalRef(host);
}

}  // namespace kv::test
