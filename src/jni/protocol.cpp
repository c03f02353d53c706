// createProtocol and syncTarget: the Java host's engine choice and the
// synchronisation with the target.
#include "frame/entry.h"
#include "host/java_object.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "protocol/cprotocol.h"
#include "session/session.h"

using namespace kv;

extern "C" {

void KV_JNI(createProtocol)(JNIEnv* env, jclass, jstring name) {
  guardEntry([&] {
    // A null name is no name of the table.
    createProtocol(host::nativeString(env, name, session().report).value_or(std::string()));
  });
}

jboolean KV_JNI(syncTarget)(JNIEnv* env, jclass) {
  const bool synced = guardEntry(false, [] { return requireProtocol().syncTarget(); });
  return synced ? JNI_TRUE : jni::raiseLastError(env);
}

}  // extern "C"
