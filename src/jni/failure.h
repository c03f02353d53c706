// The JNI door's failure convention: throw java/lang/UnsatisfiedLinkError
// carrying the message, and return false.
#pragma once

#include <jni.h>

#include <string>

namespace kv::jni {

// Throws a new UnsatisfiedLinkError with the text (nothing when the class is
// missing) and returns JNI_FALSE.
jboolean raiseToJava(JNIEnv* env, const std::string& message);

// The same with the register's message of the current code.
jboolean raiseLastError(JNIEnv* env);

}  // namespace kv::jni
