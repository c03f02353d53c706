// The JNI door of the image: the native buffer's hand-over and the file
// operations, which raise on failure.
#include <string>

#include "frame/entry.h"
#include "frame/session.h"
#include "host/java_object.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "kvjniisp.h"

using namespace kv;

namespace {

// The path's characters, released at once; a null path reads as empty.
std::string pathOf(JNIEnv* env, jstring path) { return host::nativeString(env, path).value_or(""); }

// Runs a file operation of the C door; 0, or a code thrown on the way, raises.
template <class Body>
jboolean raising(JNIEnv* env, Body&& body) {
  const int result = guardEntry(0, std::forward<Body>(body));
  return result != 0 ? JNI_TRUE : jni::raiseLastError(env);
}

}  // namespace

extern "C" {

void KV_JNI(setNativeBuffer)(JNIEnv* env, jclass, jintArray buffer) {
  guardEntry([&] { session().nativeBuffer.attach(env, buffer); });
}

jboolean KV_JNI(parseHexFile)(JNIEnv* env, jclass, jstring path) {
  return raising(env, [&] { return ispParseHexFile(pathOf(env, path).c_str()); });
}

jboolean KV_JNI(parseElfFile)(JNIEnv* env, jclass, jstring path) {
  return raising(env, [&] { return ispParseElfFile(pathOf(env, path).c_str()); });
}

void KV_JNI(writeHexFile)(JNIEnv* env, jclass, jint low, jint high, jstring path, jint option) {
  raising(env, [&] {
    return ispWriteHexFile(static_cast<unsigned>(low), static_cast<unsigned>(high), pathOf(env, path).c_str(), option);
  });
}

}  // extern "C"
