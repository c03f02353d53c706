/*
 * Finds the calling thread's Java environment and turns pending Java exceptions into JVM_ERROR.
 * callJava attaches a thread that has no environment, attachedEnv only looks for one, and
 * AttachedThread attaches for its own lifetime.
 */
#include "host/java.h"

#include "frame/report.h"
#include "host/drev.h"

namespace kv::host {

JNIEnv* Java::callJava() const {
  JavaVM* vm = vm_;
  if (vm == nullptr) return nullptr;
  void* env = nullptr;
  if (vm->GetEnv(&env, kJniVersion) == JNI_OK) return static_cast<JNIEnv*>(env);
  // This attachment outlasts the call; detachJava ends it, and must run on the same thread.
  if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

JNIEnv* Java::attachedEnv() const {
  JavaVM* vm = vm_;
  void* env = nullptr;
  if (vm == nullptr || vm->GetEnv(&env, kJniVersion) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

void Java::detachJava() const {
  if (JavaVM* vm = vm_) vm->DetachCurrentThread();
}

void Java::checkJava(JNIEnv* env) const { host::checkJava(env, report_); }

Drev Java::drev(JNIEnv* env) const { return Drev(env, hostObject_, report_); }

void checkJava(JNIEnv* env, const Report& report) {
  if (env == nullptr || !env->ExceptionCheck()) return;
  env->ExceptionDescribe();  // prints and clears it
  report.raise(JVM_ERROR);
}

AttachedThread::AttachedThread(const Java& java) : java_(java) {
  if (JavaVM* vm = java.vm()) {
    void* env = nullptr;
    // If attaching fails, env_ stays null and the destructor does not detach.
    if (vm->AttachCurrentThread(&env, nullptr) == JNI_OK) env_ = static_cast<JNIEnv*>(env);
  }
}

AttachedThread::~AttachedThread() {
  if (env_ != nullptr) java_.detachJava();
}

}  // namespace kv::host
