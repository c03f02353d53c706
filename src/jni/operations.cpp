// The long operations of the JNI door (program, read, verify, blank check),
// their progress address and their stop.
#include <string>
#include <string_view>

#include "frame/entry.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"

using namespace kv;

namespace {

// The failure of an operation that adds the failing address to the message.
jboolean raiseWithAddress(JNIEnv* env, std::string (*text)(std::string_view, std::string_view)) {
  // Without an error register there is no message to extend, so raiseLastError supplies its fixed
  // text.
  const auto& errors = session().errorManager;
  if (!errors) return jni::raiseLastError(env);
  const auto& engine = session().protocol;
  // The formatter takes views, possibly of temporaries that live only until this statement ends,
  // so it has to return a string of its own. With no engine the result is empty and no address
  // digits follow the message.
  return jni::raiseToJava(env, text(errors->getLastErrorMssg(), engine ? engine->getLastResult() : std::string()));
}

// Java has no unsigned int, so addresses from 2^31 up arrive negative: -2147483648 becomes
// 0x80000000 here.
unsigned offset(jint value) { return static_cast<unsigned>(value); }

}  // namespace

extern "C" {

jboolean KV_JNI(programDevice)(JNIEnv* env, jclass, jint low, jint high) {
  return jni::trueOrRaise(env, [&] { return ispProgramAddrRange(offset(low), offset(high), 0) != 0; });
}

void KV_JNI(readDevice)(JNIEnv* env, jclass, jint low, jint high) {
  // The method returns nothing, so Java learns of a failure only through the exception trueOrRaise
  // leaves pending.
  jni::trueOrRaise(env, [&] { return ispReadDevice(offset(low), offset(high)) != 0; });
}

jboolean KV_JNI(verifyDevice)(JNIEnv* env, jclass, jint low, jint high) {
  return guardEntry(JNI_FALSE, [&]() -> jboolean {
    // trueOrRaise would throw the register's message alone; the failure is handled here so that
    // the address can be added.
    if (ispVerifyDevice(offset(low), offset(high)) != 0) return JNI_TRUE;
    return raiseWithAddress(env, &jni::verifyFailureText);
  });
}

jboolean KV_JNI(blankCheckMemory)(JNIEnv* env, jclass) {
  return guardEntry(JNI_FALSE, [&]() -> jboolean {
    if (ispBlankCheckMemory() != 0) return JNI_TRUE;
    return raiseWithAddress(env, &jni::blankCheckFailureText);
  });
}

jint KV_JNI(getCurrHiAddr)(JNIEnv*, jclass) { return static_cast<jint>(session().currHiAddr.load()); }

void KV_JNI(stopCurrentOperation)(JNIEnv*, jclass) {
  guardEntry([] { requestStop(); });
}

}  // extern "C"
