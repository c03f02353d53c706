// The JNI methods that open, close and configure the communication port.
#include "comm/comm_port.h"
#include "comm/open_serial.h"
#include "frame/entry.h"
#include "host/java_object.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "session/session.h"

using namespace kv;

extern "C" {

jboolean KV_JNI(openRs232Port)(JNIEnv* env, jclass, jstring port, jint baud) {
  return jni::trueOrRaise(env, [&] {
    auto& s = session();
    const auto name = host::nativeString(env, port, s.report);
    // The code has to be stored before returning false: trueOrRaise takes its message from the
    // register, which would otherwise still describe some earlier event.
    if (!name) {
      s.report.setError(CANNOT_OPEN_PORT);
      return false;
    }
    return openSerialPort(requirePort(), s.commands, *name, static_cast<std::uint32_t>(baud));
  });
}

jboolean KV_JNI(openUsbPort)(JNIEnv* env, jclass, jint vendorId, jint productId) {
  // Anything thrown while getting or opening the port is caught in trueOrRaise and ends as the
  // same Java exception as a plain false.
  return jni::trueOrRaise(env, [&] { return requirePort().openUsb(vendorId, productId); });
}

jboolean KV_JNI(initCan)(JNIEnv* env, jclass, jint a, jint b, jint c) {
  return jni::trueOrRaise(env, [&] { return requirePort().openCan(a, b, c); });
}

jboolean KV_JNI(closePort)(JNIEnv* env, jclass) {
  return jni::trueOrRaise(env, [] { return requirePort().close(); });
}

jboolean KV_JNI(setTimeOut)(JNIEnv*, jclass, jint seconds) {
  // Unlike the methods that open a port, this one raises nothing here: an answer other than 1
  // simply becomes JNI_FALSE. A negative time wraps, so -1 is passed on as 4294967295.
  return ispSetTimeout(static_cast<unsigned>(seconds), 1) == 1 ? JNI_TRUE : JNI_FALSE;
}

jboolean KV_JNI(setAutoIsp)(JNIEnv*, jclass, jboolean dtrPolarity, jboolean rtsPolarity) {
  return ispSetAutoIsp(dtrPolarity == JNI_TRUE ? 1 : 0, rtsPolarity == JNI_TRUE ? 1 : 0) == 1 ? JNI_TRUE : JNI_FALSE;
}

jboolean KV_JNI(updateCanCmds)(JNIEnv*, jclass, jint value) {
  // A refused filter is likewise reported by the return value, with no call that raises to Java.
  return guardEntry(false, [&] { return requirePort().updateRxFilter(value); }) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
