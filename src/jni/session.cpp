// init and quit: the Java host starts and ends its session.
#include "session/session.h"
#include "frame/entry.h"
#include "jni/java2c.h"

using namespace kv;

extern "C" {

void KV_JNI(init)(JNIEnv* env, jclass, jobject host, jboolean javaDataLog) {
  guardEntry([&] {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) vm = nullptr;
    startJavaSession(vm, env, host, javaDataLog == JNI_TRUE);
  });
}

void KV_JNI(quit)(JNIEnv*, jclass) { endSession(); }

}  // extern "C"
