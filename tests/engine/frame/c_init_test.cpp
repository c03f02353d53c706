// ispInit in a process whose Java virtual machine already runs (a Java host
// that loaded the library, here the test program's own VM): it takes that VM
// instead of failing to create a second one.
#include <gtest/gtest.h>

#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/env_var.h"
#include "support/jvm.h"

namespace kv {
namespace {

TEST(CInit, UsesTheRunningVmAndStartsAWholeSession) {
  endSession();
  const test::EnvVar home("KVISP_HOME", KV_TEST_SHARE_DIR);
  ASSERT_EQ(ispInit(), 1);
  EXPECT_EQ(session().javaVm, test::jvm());
  ASSERT_NE(session().hostObject, nullptr);
  EXPECT_FALSE(session().javaDataLog);
  EXPECT_EQ(ispGetLastError(), 0);
  JNIEnv* e = test::env();
  jclass drev = e->FindClass("com/kavro/drev/Drev");
  EXPECT_TRUE(e->IsInstanceOf(session().hostObject, drev));
  e->DeleteLocalRef(drev);
  // The host's protocol file reaches createProtocol through the natives.
  ASSERT_EQ(ispSelectDevice("ZR4410PK"), 1);
  ASSERT_EQ(ispSelectCommHardware(1), 1) << ispGetLastErrorMssg();
  EXPECT_NE(session().protocol, nullptr);
  // Init, exit and init again.
  ispExit();
  ASSERT_EQ(ispInitNoCheck(), 1);
  EXPECT_EQ(session().javaVm, test::jvm());
  endSession();
}

}  // namespace
}  // namespace kv
