// The one way library code reaches Java, on whatever thread it runs.
#pragma once

#include <jni.h>

namespace kv {

inline constexpr jint kJniVersion = JNI_VERSION_1_4;

// The calling thread's environment at JNI 1.4, attaching the thread when the
// VM does not know it yet (it stays attached). nullptr when the session has
// no VM or attaching fails: the caller then takes its "no Java" result.
JNIEnv* callJava();

// After every JNI step that can raise: a pending Java exception is described,
// 58 JVM_ERROR is stored and thrown.
void checkJava(JNIEnv* env);

// Detaches the calling thread from the VM (the HEX reader and the workers do).
void detachJava();

// A worker thread's attachment: attached for the body, detached at the end.
class AttachedThread {
 public:
  AttachedThread();
  ~AttachedThread();
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  [[nodiscard]] JNIEnv* env() const { return env_; }

 private:
  JNIEnv* env_ = nullptr;
};

}  // namespace kv
