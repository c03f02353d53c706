// selectCommHardware: the driver module alone (the Java host creates its
// protocol engine itself).
#include "comm/select_driver.h"
#include "jni/failure.h"
#include "jni/java2c.h"
#include "session/session.h"

extern "C" void KV_JNI(selectCommHardware)(JNIEnv* env, jclass, jint code) {
  kv::jni::trueOrRaise(env, [&] { return kv::selectDriver(kv::requirePort(), code); });
}
