// The one way library code reaches Java, on whatever thread it runs: the
// host's virtual machine and main object as the session holds them, and the
// register a Java failure is reported to.
#pragma once

#include <jni.h>

namespace kv {
class Report;
}

namespace kv::host {

class Drev;

inline constexpr jint kJniVersion = JNI_VERSION_1_4;

class Java {
 public:
  // The session's slots: they change when a session starts and ends.
  Java(JavaVM* const& vm, const jobject& hostObject, const Report& report)
      : vm_(vm), hostObject_(hostObject), report_(report) {}
  Java(const Java&) = delete;
  Java& operator=(const Java&) = delete;

  [[nodiscard]] bool hasVm() const { return vm_ != nullptr; }
  [[nodiscard]] JavaVM* vm() const { return vm_; }
  [[nodiscard]] jobject hostObject() const { return hostObject_; }
  [[nodiscard]] const Report& report() const { return report_; }

  // The calling thread's environment at JNI 1.4, attaching the thread when the
  // VM does not know it yet (it stays attached). nullptr when the session has
  // no VM or attaching fails: the caller then takes its "no Java" result.
  [[nodiscard]] JNIEnv* callJava() const;
  // The environment of a thread the VM knows already, without attaching;
  // nullptr otherwise.
  [[nodiscard]] JNIEnv* attachedEnv() const;
  // Detaches the calling thread from the VM (the HEX reader does).
  void detachJava() const;
  // After every JNI step that can raise: a pending Java exception is
  // described, 58 JVM_ERROR is stored and thrown.
  void checkJava(JNIEnv* env) const;

  // The host's main object on the environment.
  [[nodiscard]] Drev drev(JNIEnv* env) const;

 private:
  JavaVM* const& vm_;
  const jobject& hostObject_;
  const Report& report_;
};

// The pending-exception check on its own, for code that has a register but
// no Java of the session's (the wrappers of a single object).
void checkJava(JNIEnv* env, const Report& report);

// A worker thread's attachment: attached for the scope, detached at its end.
class AttachedThread {
 public:
  explicit AttachedThread(const Java& java);
  ~AttachedThread();
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  [[nodiscard]] JNIEnv* env() const { return env_; }

 private:
  const Java& java_;
  JNIEnv* env_ = nullptr;
};

}  // namespace kv::host
