// The JNI door of the image: the native buffer's hand-over and the file
// operations, which raise on failure.
#include <string>

#include "frame/entry.h"
#include "host/java_object.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "session/session.h"

using namespace kv;

namespace {

// The path's characters, released at once; a null path reads as empty.
std::string pathOf(JNIEnv* env, jstring path) { return host::nativeString(env, path, session().report).value_or(""); }

}  // namespace

extern "C" {

void KV_JNI(setNativeBuffer)(JNIEnv* env, jclass, jintArray buffer) {
  guardEntry([&] { session().nativeBuffer.attach(env, buffer); });
}

jboolean KV_JNI(parseHexFile)(JNIEnv* env, jclass, jstring path) {
  return jni::trueOrRaise(env, [&] { return ispParseHexFile(pathOf(env, path).c_str()) != 0; });
}

jboolean KV_JNI(parseElfFile)(JNIEnv* env, jclass, jstring path) {
  return jni::trueOrRaise(env, [&] { return ispParseElfFile(pathOf(env, path).c_str()) != 0; });
}

void KV_JNI(writeHexFile)(JNIEnv* env, jclass, jint low, jint high, jstring path, jint option) {
  jni::trueOrRaise(env, [&] {
    return ispWriteHexFile(static_cast<unsigned>(low), static_cast<unsigned>(high), pathOf(env, path).c_str(),
                           option) != 0;
  });
}

}  // extern "C"
