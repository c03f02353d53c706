// The JNI door's failure convention: throw java/lang/UnsatisfiedLinkError
// carrying the message, and return false.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

namespace kv::jni {

// Throws a new UnsatisfiedLinkError with the text (nothing when the class is
// missing) and returns JNI_FALSE.
jboolean raiseToJava(JNIEnv* env, const std::string& message) noexcept;

// The same with the register's message of the current code, or before init
// (or after quit) kNoSessionMessage.
jboolean raiseLastError(JNIEnv* env) noexcept;

inline constexpr const char* kNoSessionMessage = "No session: init has not been called.";

// The texts blankCheckMemory and verifyDevice throw, from the register's
// message and the engine's result text (the failing address in hexadecimal).
// A blank check adds "0x" and the address only to the exact blank-check
// message; a verify adds them to every message that does not speak of a
// time-out.
std::string blankCheckFailureText(std::string_view message, std::string_view result);
std::string verifyFailureText(std::string_view message, std::string_view result);

// Runs the body of a method that raises: JNI_TRUE when it returns true, else
// (false, or any code thrown inside) the register's message goes to Java.
template <class Body>
jboolean trueOrRaise(JNIEnv* env, Body&& body) noexcept {
  bool ok = false;
  try {
    ok = body();
  } catch (...) {
    ok = false;
  }
  return ok ? JNI_TRUE : raiseLastError(env);
}

}  // namespace kv::jni
