/*
 * Gives the port's tests a running session whose Java host records what it is told, and a driver
 * module that follows a script. Module controls are looked up by name in the loaded module, while
 * host calls go through JNI and check for a pending exception straight afterwards. The search path
 * is set when the fixture is constructed, before SetUp starts the session, and a driver has to be
 * selected before the module's controls have anything to act on.
 */
#include "comm_fixture.h"

#include <vector>

#include "comm/select_driver.h"
#include "support/scripted_controls.h"
#include "support/session_access.h"

namespace kv::test {

namespace {

// The class reference can go at once: a method ID is no reference and stays valid while the class
// is loaded, which the live object ensures.
jmethodID methodOf(JNIEnv* e, jobject object, const char* name, const char* signature) {
  jclass cls = e->GetObjectClass(object);
  jmethodID id = e->GetMethodID(cls, name, signature);
  e->DeleteLocalRef(cls);
  EXPECT_NE(id, nullptr) << name << signature;
  return id;
}

// The Java strings of one call, freed with it.
class Strings {
 public:
  explicit Strings(JNIEnv* e) : env_(e) {}
  ~Strings() {
    for (auto s : made_) env_->DeleteLocalRef(s);
  }
  // A copy would delete the same local references a second time.
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings&) = delete;
  // The reference still belongs to this object, so it may be used until the Strings goes out of
  // scope, which in the callers is after the Java call.
  jstring operator()(const std::string& text) {
    made_.push_back(env_->NewStringUTF(text.c_str()));
    return made_.back();
  }

 private:
  JNIEnv* env_;
  std::vector<jstring> made_;
};

void expectNoJavaException(const char* what) { EXPECT_EQ(takeJavaException(), "") << what; }

}  // namespace

std::string Scripted::takeCalls() {
  // Without the control in a loaded module the lookup gives null, and the record reads as empty.
  const auto take = scripted<const char* (*)()>("KvTestTakeCalls");
  return take != nullptr ? take() : "";
}

void Scripted::queueRead(const std::string& text) {
  if (const auto queue = scripted<void (*)(const char*)>("KvTestQueueRead")) queue(text.c_str());
}

void Scripted::setResult(const std::string& function, int value) {
  if (const auto set = scripted<void (*)(const char*, int32_t)>("KvTestSetResult")) set(function.c_str(), value);
}

void putCommand(jobject host, const std::string& name, const std::string& text, int expectedNumChars) {
  JNIEnv* e = env();
  Strings s(e);
  e->CallVoidMethod(host, methodOf(e, host, "putCommand", "(Ljava/lang/String;Ljava/lang/String;I)V"), s(name), s(text),
                    expectedNumChars);
  expectNoJavaException("putCommand");
}

void removeCommand(jobject host, const std::string& name) {
  JNIEnv* e = env();
  Strings s(e);
  e->CallVoidMethod(host, methodOf(e, host, "removeCommand", "(Ljava/lang/String;)V"), s(name));
  expectNoJavaException("removeCommand");
}

void loadProtocolTable(jobject host, const std::string& name) {
  JNIEnv* e = env();
  Strings s(e);
  e->CallVoidMethod(host, methodOf(e, host, "loadProtocolTable", "(Ljava/lang/String;)V"), s(name));
  expectNoJavaException("loadProtocolTable");
}

void selectNewDevice(jobject host, const std::string& name, const std::string& protocolList, int usbPid) {
  JNIEnv* e = env();
  Strings s(e);
  // The last argument matches J in the signature and travels through a variadic call, so it must
  // be a jlong; a plain 0 would be passed as an int.
  jobject device = e->CallObjectMethod(
      host, methodOf(e, host, "newDevice", "(Ljava/lang/String;Ljava/lang/String;IJ)Lcom/kavro/drev/Device;"), s(name),
      s(protocolList), usbPid, jlong{0});
  expectNoJavaException("newDevice");
  e->CallVoidMethod(host, methodOf(e, host, "setDevice", "(Lcom/kavro/drev/Device;)V"), device);
  expectNoJavaException("setDevice");
  e->DeleteLocalRef(device);
}

CommTest::CommTest(bool javaDataLog, const char* variant) : path_(moduleDir(variant)), javaDataLog_(javaDataLog) {}

CommTest::~CommTest() {
  // The session ends while the host's global reference is still valid, since ispExit may log to
  // it. The driver path is a member and is restored after this body.
  ispExit();
  if (host_ != nullptr) env()->DeleteGlobalRef(host_);
}

void CommTest::SetUp() {
  host_ = startSession("com/kavro/drev/testing/RecordingDrev", javaDataLog_);
  ASSERT_NE(session().commPort, nullptr);
}

std::u16string CommTest::logChars() {
  JNIEnv* e = env();
  auto text = static_cast<jstring>(e->CallObjectMethod(host_, methodOf(e, host_, "log", "()Ljava/lang/String;")));
  expectNoJavaException("log");
  if (text == nullptr) return {};
  // The UTF-16 units are copied as they are, so no conversion can hide a character that was logged
  // wrongly.
  std::u16string chars(static_cast<std::size_t>(e->GetStringLength(text)), u'\0');
  e->GetStringRegion(text, 0, e->GetStringLength(text), reinterpret_cast<jchar*>(chars.data()));
  e->DeleteLocalRef(text);
  return chars;
}

void CommTest::select(int code) {
  ASSERT_TRUE(test::selectDriver(code)) << "hardware code " << code;
  if (const auto reset = scripted<void (*)()>("KvTestReset")) reset();
  // Tests start from a clear register, whatever selecting the driver stored.
  test::setError(PASS);
}

}  // namespace kv::test
