// The C door as a host without Java uses it: this process links only the
// shared engine, and ispInit starts the Java virtual machine from the tree
// that KVISP_HOME and JAVA_HOME name. One ctest entry per start-up situation,
// since a process keeps the first virtual machine it gets.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdlib>
#include <string>

#include "kvjniisp.h"
#include "sim/models.h"
#include "sim/pty_target.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using kv::test::CapturedFd;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A system property of the running virtual machine, read as any JNI host would.
std::string vmProperty(const char* name) {
  JavaVM* vm = nullptr;
  jsize count = 0;
  if (JNI_GetCreatedJavaVMs(&vm, 1, &count) != JNI_OK || count != 1) return "<no VM>";
  void* raw = nullptr;
  if (vm->GetEnv(&raw, JNI_VERSION_1_4) != JNI_OK) vm->AttachCurrentThread(&raw, nullptr);
  auto* e = static_cast<JNIEnv*>(raw);
  jclass system = e->FindClass("java/lang/System");
  jmethodID get = e->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring key = e->NewStringUTF(name);
  auto value = static_cast<jstring>(e->CallStaticObjectMethod(system, get, key));
  std::string result = "<null>";
  if (value != nullptr) {
    const char* chars = e->GetStringUTFChars(value, nullptr);
    result = chars;
    e->ReleaseStringUTFChars(value, chars);
  }
  e->DeleteLocalRef(key);
  e->DeleteLocalRef(system);
  return result;
}

std::string corpus(const char* name) { return std::string(KV_CORPUS_DIR) + "/" + name; }

// ---- KVISP_HOME and JAVA_HOME name a working tree ----

TEST(CDoorSession, InitStartsTheVmWithTheThreeOptionsThenTheUsersOnes) {
  ASSERT_EQ(ispInit(), 1);
  EXPECT_EQ(ispGetLastError(), 0);
  EXPECT_EQ(vmProperty("java.class.path"), env("KVISP_HOME") + "/bin/drev.jar");
  EXPECT_EQ(vmProperty("java.util.logging.config.file"), "loginfo.txt");
  // KVISP_JVM_OPTIONS of this test: "-Xmixed -Dkvisp.cdoor.test=extra" after
  // "-Djava.compiler=NONE", which alone would make the VM interpreted.
  EXPECT_EQ(vmProperty("kvisp.cdoor.test"), "extra");
  EXPECT_NE(vmProperty("java.vm.info").find("mixed mode"), std::string::npos) << vmProperty("java.vm.info");
}

TEST(CDoorSession, InitAgainUsesTheRunningVm) {
  ASSERT_EQ(ispInit(), 1);
  ASSERT_EQ(ispInit(), 1);
  EXPECT_EQ(ispGetLastError(), 0);
  EXPECT_GE(ispGetDeviceIndex("ZR4410PK"), 0);
  EXPECT_EQ(ispGetDeviceIndex("NO_SUCH_PART"), -1);
}

TEST(CDoorSession, SelectDeviceLogsItsBannerAndAnUnknownPartGives58) {
  ASSERT_EQ(ispInit(), 1);
  ispSetDebugMode(1);
  CapturedFd out(1);
  EXPECT_EQ(ispSelectDevice("ZR4410PK"), 1);
  EXPECT_NE(out.take().find("\n***** ispSelectDevice ZR4410PK *****\n"), std::string::npos);
  ispSetDebugMode(0);
  CapturedFd err(2);  // the host's exception is printed there
  EXPECT_EQ(ispSelectDevice("NO_SUCH_PART"), 0);
  err.take();
  EXPECT_EQ(ispGetLastError(), 58);
  EXPECT_EQ(ispSelectDevice(nullptr), 0);
}

TEST(CDoorSession, SerialFlowAgainstASimulatedTarget) {
  kv::sim::PtyTarget target(kv::sim::makeModel("rs232-i01"));
  kv::test::TempDir dir;
  ASSERT_EQ(ispInit(), 1);
  ASSERT_EQ(ispSelectDevice("ZR4410PK"), 1);
  // The host creates the protocol engine through the natives that ispInit bound.
  ASSERT_EQ(ispSelectCommHardware(1), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispOpenRs232Port(target.path().c_str(), 115200), 1) << ispGetLastErrorMssg();
  ASSERT_NE(ispSyncTarget(), 0) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispBlankCheckMemory(), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispParseHexFile(corpus("c8051/blink.ihx").c_str()), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispProgramDevice(), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispGetTaskCompletionPercent(), 100);
  EXPECT_EQ(ispGetCurrHiAddr(), 0xA0U);
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispVerifyDevice(0, 0xA0), 1) << ispGetLastErrorMssg();
  // What is read back, saved, is the file's data.
  const std::string saved = dir.file("saved.hex");
  ASSERT_EQ(ispReadAddrRange(0, 0xA0, saved.c_str(), 0), 1) << ispGetLastErrorMssg();
  const std::string text = kv::test::TempDir::read(saved);
  EXPECT_NE(text.find(":1000000002000602009375810912009DE5826003DB"), std::string::npos) << text;
  EXPECT_NE(text.find(":00000001FF"), std::string::npos);
  ispExit();
}

TEST(CDoorSession, ExitTwiceThenInitAgain) {
  ASSERT_EQ(ispInit(), 1);
  ispExit();
  ispExit();  // finds no port and no register: only the host's log is closed
  EXPECT_EQ(ispGetLastError(), 0);
  EXPECT_STREQ(ispGetLastErrorMssg(), "");
  ASSERT_EQ(ispInit(), 1);
  EXPECT_EQ(ispSelectDevice("ZR4410PK"), 1);
  ispExit();
}

// ---- JAVA_HOME names a directory without a runtime ----

TEST(CDoorNoJava, InitShowsTheBoxOnceAndFails) {
  CapturedFd err(2);
  EXPECT_EQ(ispInit(), 0);
  const std::string text = err.take();
  EXPECT_EQ(text,
            "Program Error: Could not find a Java Virtual Machine, cannot continue.\n"
            "Can't load jvm.dll\n");
  EXPECT_EQ(ispGetLastError(), 0);  // the register exists and holds 0
  EXPECT_STREQ(ispGetLastErrorMssg(), "Pass");
  EXPECT_EQ(ispSelectDevice("ZR4410PK"), 0);
  EXPECT_EQ(ispGetDeviceIndex("ZR4410PK"), -1);
}

// ---- No host application: no KVISP_HOME, the engine outside an install tree ----

TEST(CDoorNoHome, InitStopsAtTheMissingPath) {
  CapturedFd err(2);
  EXPECT_EQ(ispInit(), 0);
  EXPECT_EQ(err.take(), "Program Error: Could not find the drev.exe key in Registry; cannot continue.\n");
  EXPECT_EQ(ispGetLastError(), 0);
}

TEST(CDoorNoHome, InitNoCheckStartsTheVmWithABareClassPathAndFindsNoHost) {
  CapturedFd err(2);
  EXPECT_EQ(ispInitNoCheck(), 0);
  const std::string text = err.take();
  EXPECT_NE(text.find("com/kavro/drev/Drev"), std::string::npos) << text;
  EXPECT_EQ(ispGetLastError(), 58);
  EXPECT_EQ(vmProperty("java.class.path"), "/bin/drev.jar");
  // No user options here: the engine's own options leave the VM interpreted.
  EXPECT_NE(vmProperty("java.vm.info").find("interpreted mode"), std::string::npos) << vmProperty("java.vm.info");
}

}  // namespace
