#include "jni/failure.h"

#include "frame/session.h"

namespace kv::jni {

jboolean raiseToJava(JNIEnv* env, const std::string& message) {
  jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
  if (error == nullptr) {
    env->ExceptionClear();
    return JNI_FALSE;
  }
  env->ThrowNew(error, message.c_str());
  env->DeleteLocalRef(error);
  return JNI_FALSE;
}

jboolean raiseLastError(JNIEnv* env) {
  const auto& errors = session().errorManager;
  // Before init there is no register to take a message from.
  return raiseToJava(env, errors ? errors->getLastErrorMssg() : kNoSessionMessage);
}

}  // namespace kv::jni
