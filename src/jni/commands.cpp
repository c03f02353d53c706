// The methods that hand the engine a complete command: execCmd,
// startApplication and selectCanNode, and getResult, which takes the text a
// command left.
#include <cstdint>
#include <string>

#include "frame/entry.h"
#include "host/java_object.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"

using namespace kv;

namespace {

// A protocol file whose entry is missing reaches execCmd as a null command.
constexpr const char* kNullCommandMessage = "Null command passed to Java2c_execCmd. \nThe XML file is probably wrong.";

}  // namespace

extern "C" {

jboolean KV_JNI(execCmd)(JNIEnv* env, jclass, jstring command, jbyte replyLength, jint timeoutMs, jint storeResult,
                         jint readReply) {
  if (command == nullptr) return guardEntry(JNI_FALSE, [&] { return jni::raiseToJava(env, kNullCommandMessage); });
  return jni::trueOrRaise(env, [&] {
    const std::string text = host::nativeString(env, command, session().report).value_or("");
    requireProtocol().execCmd(text, static_cast<std::uint8_t>(replyLength), static_cast<std::uint16_t>(timeoutMs),
                              storeResult != 0, readReply != 0);
    return true;
  });
}

jboolean KV_JNI(startApplication)(JNIEnv* env, jclass, jstring command) {
  return jni::trueOrRaise(env, [&] {
    requireProtocol().startApplication(host::nativeString(env, command, session().report).value_or(""));
    return true;
  });
}

jstring KV_JNI(getResult)(JNIEnv* env, jclass) {
  return guardEntry(static_cast<jstring>(nullptr), [&] {
    auto& engine = session().protocol;
    const std::string text = engine ? engine->getLastResult() : std::string();
    const host::LocalRef made = host::javaString(env, text, session().report);
    auto result = static_cast<jstring>(env->NewLocalRef(made.get()));
    // Emptied only once the text is safely in Java.
    if (engine && result != nullptr) engine->setLastResult({});
    return result;
  });
}

jboolean KV_JNI(selectCanNode)(JNIEnv* env, jclass, jint node) {
  return guardEntry(JNI_FALSE, [&]() -> jboolean {
    if (ispSelectCanNode(node) == 1) return JNI_TRUE;
    // A closed node is an answer, not a failure.
    if (session().report.lastError() == CAN_NODE_CLOSED) return JNI_FALSE;
    return jni::raiseLastError(env);
  });
}

}  // extern "C"
