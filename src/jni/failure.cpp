/*
 * Turns a failed native call into a pending Java exception and builds the longer messages that end
 * in a failing address. raiseLastError picks the text and hands it to raiseToJava, whose JNI_FALSE
 * the callers can return as their own result.
 */
#include "jni/failure.h"

#include "session/session.h"

namespace kv::jni {

jboolean raiseToJava(JNIEnv* env, const std::string& message) noexcept {
  jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
  if (error == nullptr) {
    // FindClass leaves its own exception pending; uncleared, it would reach Java in place of a
    // plain false.
    env->ExceptionClear();
    return JNI_FALSE;
  }
  env->ThrowNew(error, message.c_str());
  env->DeleteLocalRef(error);
  return JNI_FALSE;
}

jboolean raiseLastError(JNIEnv* env) noexcept {
  try {
    const auto& errors = session().errorManager;
    // Before init there is no register to take a message from.
    return raiseToJava(env, errors ? errors->getLastErrorMssg() : kNoSessionMessage);
  } catch (...) {
    return JNI_FALSE;  // no memory left for the message
  }
}

std::string blankCheckFailureText(std::string_view message, std::string_view result) {
  std::string text(message);
  // A result of "1F00" makes the message end in 0x1F00; an empty result leaves a bare "0x".
  if (message == "Blank check fail at ") text.append("0x").append(result);
  return text;
}

std::string verifyFailureText(std::string_view message, std::string_view result) {
  std::string text(message);
  if (message.find("Timeout") == std::string_view::npos) text.append("0x").append(result);
  return text;
}

}  // namespace kv::jni
