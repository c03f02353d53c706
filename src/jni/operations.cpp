// The long operations of the JNI door (program, read, verify, blank check),
// their progress address and their stop.
#include "frame/session.h"
#include "jni/java2c.h"

using namespace kv;

extern "C" {

jint KV_JNI(getCurrHiAddr)(JNIEnv*, jclass) { return static_cast<jint>(session().currHiAddr.load()); }

}  // extern "C"
