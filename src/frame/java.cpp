/*
 * Gives library code a JNI environment for the current thread, looking up the VM in the session on
 * each call.
 */
#include "frame/java.h"

#include "frame/raise.h"
#include "frame/session.h"

namespace kv {

JNIEnv* callJava() {
  JavaVM* vm = session().javaVm;
  if (vm == nullptr) return nullptr;
  void* env = nullptr;
  if (vm->GetEnv(&env, kJniVersion) == JNI_OK) return static_cast<JNIEnv*>(env);
  if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

void checkJava(JNIEnv* env) {
  if (env == nullptr || !env->ExceptionCheck()) return;
  env->ExceptionDescribe();  // prints and clears it
  raise(JVM_ERROR);
}

void detachJava() {
  if (JavaVM* vm = session().javaVm) vm->DetachCurrentThread();
}

// Without a VM, or when attaching fails, env_ stays null; callers must check for that, and it
// tells the destructor that there is nothing to detach.
AttachedThread::AttachedThread() {
  if (JavaVM* vm = session().javaVm) {
    void* env = nullptr;
    if (vm->AttachCurrentThread(&env, nullptr) == JNI_OK) env_ = static_cast<JNIEnv*>(env);
  }
}

AttachedThread::~AttachedThread() {
  if (env_ != nullptr) detachJava();
}

}  // namespace kv
