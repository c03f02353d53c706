/*
 * Creates one JVM inside the test process and wraps the JNI calls a test needs to build a Java
 * host, call its methods and collect its exceptions. startJvm has to run first, since env() works
 * through the gVm it fills in and the other helpers take their environment from env(). A missing
 * class, constructor or method prints to stderr and aborts the process, whereas an exception
 * thrown by a called method stays pending until one of the take functions collects it.
 */
#include "support/jvm.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "jni/java2c.h"
#include "session/session.h"

namespace kv::test {

namespace {
JavaVM* gVm = nullptr;

void fail(const std::string& what) {
  std::fprintf(stderr, "test JVM: %s\n", what.c_str());
  std::abort();
}

// The signature is a JNI descriptor, so "()I" finds a method that takes nothing and returns int.
// The ID outlives the local class reference deleted here, because the object itself keeps its
// class loaded.
jmethodID methodOf(JNIEnv* e, jobject object, const char* name, const char* signature) {
  jclass cls = e->GetObjectClass(object);
  jmethodID id = e->GetMethodID(cls, name, signature);
  e->DeleteLocalRef(cls);
  if (id == nullptr) {
    e->ExceptionDescribe();
    fail(std::string("no method ") + name + signature);
  }
  return id;
}

}  // namespace

JavaVM* jvm() { return gVm; }

JNIEnv* env() {
  void* e = nullptr;
  // GetEnv fails on a thread the JVM does not know yet, and attaching that thread is what gives it
  // an environment.
  if (gVm->GetEnv(&e, JNI_VERSION_1_4) != JNI_OK) gVm->AttachCurrentThread(&e, nullptr);
  return static_cast<JNIEnv*>(e);
}

void startJvm() {
  if (gVm != nullptr) return;
  // Appended rather than concatenated: g++ 12 at -O2 warns falsely on the latter.
  std::string classPath = "-Djava.class.path=";
  classPath.append(KV_TEST_SHARE_DIR).append("/bin/drev.jar:").append(KV_TEST_DOUBLES_JAR);
  std::string home = "-Dkvisp.home=";
  home.append(KV_TEST_SHARE_DIR);
  // The host's own log file, when a test turns it on, never lands in the working directory.
  std::string hostLog = "-Dkvisp.log.file=/tmp/kv-test-drev-" + std::to_string(::getpid()) + ".log";
  // Each option holds a bare char pointer, so the three strings above must stay alive and
  // unchanged until JNI_CreateJavaVM has returned.
  std::vector<JavaVMOption> options;
  options.push_back({classPath.data(), nullptr});
  options.push_back({home.data(), nullptr});
  options.push_back({hostLog.data(), nullptr});
  options.push_back({const_cast<char*>("-Xss4m"), nullptr});
  options.push_back({const_cast<char*>("-XX:+UseSerialGC"), nullptr});
  options.push_back({const_cast<char*>("-XX:TieredStopAtLevel=1"), nullptr});
  options.push_back({const_cast<char*>("-Xshare:auto"), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  // An option the JVM does not know makes creation fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  void* e = nullptr;
  if (JNI_CreateJavaVM(&gVm, &e, &args) != JNI_OK) fail("cannot create the virtual machine");
  if (!jni::registerJava2cNatives(static_cast<JNIEnv*>(e))) fail("cannot bind the natives of Java2c");
}

jobject newHost(const char* className) {
  JNIEnv* e = env();
  jclass cls = e->FindClass(className);
  if (cls == nullptr) {
    e->ExceptionDescribe();
    fail(std::string("no class ") + className);
  }
  // JNI looks constructors up under the name "<init>" with a void return; each Z is one boolean.
  jmethodID ctor = e->GetMethodID(cls, "<init>", "(ZZ)V");
  if (ctor == nullptr) {
    e->ExceptionDescribe();
    fail(std::string("no (ZZ) constructor in ") + className);
  }
  jobject local = e->NewObject(cls, ctor, JNI_FALSE, JNI_FALSE);
  if (local == nullptr) {
    e->ExceptionDescribe();
    fail(std::string("cannot construct ") + className);
  }
  // A local reference is valid only on its own thread and for a limited time. The global one lasts
  // until DeleteGlobalRef, so a test can keep the host across calls.
  jobject global = e->NewGlobalRef(local);
  e->DeleteLocalRef(local);
  e->DeleteLocalRef(cls);
  return global;
}

jobject startSession(const char* className, bool javaDataLog) {
  // The earlier session ends before the fields below are reset and before init starts the next
  // one.
  endSession();
  // What a session keeps across inits, cleared so that no test inherits an
  // earlier one's boot loader or stop request.
  session().bootloaderSize = 0;
  session().stopRequested = 0;
  jobject host = newHost(className);
  // The JNI entry point is called as a plain C++ function, with null where Java would pass its
  // class or object.
  Java_com_kavro_drev_Java2c_init(env(), nullptr, host, javaDataLog ? JNI_TRUE : JNI_FALSE);
  return host;
}

std::string callString(jobject object, const char* method) {
  JNIEnv* e = env();
  auto text = static_cast<jstring>(e->CallObjectMethod(object, methodOf(e, object, method, "()Ljava/lang/String;")));
  if (text == nullptr) return {};
  const char* chars = e->GetStringUTFChars(text, nullptr);
  std::string result(chars);
  e->ReleaseStringUTFChars(text, chars);
  e->DeleteLocalRef(text);
  return result;
}

int callInt(jobject object, const char* method) {
  JNIEnv* e = env();
  return e->CallIntMethod(object, methodOf(e, object, method, "()I"));
}

void callVoid(jobject object, const char* method) {
  JNIEnv* e = env();
  e->CallVoidMethod(object, methodOf(e, object, method, "()V"));
}

void callVoidWithString(jobject object, const char* method, const std::string& argument) {
  JNIEnv* e = env();
  jstring text = e->NewStringUTF(argument.c_str());
  e->CallVoidMethod(object, methodOf(e, object, method, "(Ljava/lang/String;)V"), text);
  e->DeleteLocalRef(text);
}

namespace {

// Takes and clears the pending exception and returns what one of its
// no-argument String methods says of it.
std::string takePendingException(const char* describe) {
  JNIEnv* e = env();
  jthrowable thrown = e->ExceptionOccurred();
  if (thrown == nullptr) return {};
  // Most JNI functions may not be called while an exception is pending, so it is cleared before
  // the lookups below. The local reference in thrown keeps the object usable.
  e->ExceptionClear();
  jclass throwable = e->FindClass("java/lang/Throwable");
  // The method is looked up on Throwable, but the call dispatches virtually, so an override in the
  // exception's own class is the one that runs.
  jmethodID method = e->GetMethodID(throwable, describe, "()Ljava/lang/String;");
  auto text = static_cast<jstring>(e->CallObjectMethod(thrown, method));
  std::string result;
  // getMessage gives null for an exception made without a message, so the result is then empty,
  // just as when nothing was pending. The toString variant tells the two apart.
  if (text != nullptr) {
    const char* chars = e->GetStringUTFChars(text, nullptr);
    result = chars;
    e->ReleaseStringUTFChars(text, chars);
    e->DeleteLocalRef(text);
  }
  e->DeleteLocalRef(throwable);
  e->DeleteLocalRef(thrown);
  return result;
}

}  // namespace

std::string takeJavaException() { return takePendingException("getMessage"); }

std::string takeJavaExceptionWithClass() { return takePendingException("toString"); }

}  // namespace kv::test
