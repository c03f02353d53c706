// setDebugMode: the C door's debug switch.
#include "jni/java2c.h"
#include "kvjniisp.h"

extern "C" void KV_JNI(setDebugMode)(JNIEnv*, jclass, jboolean on) { ispSetDebugMode(on == JNI_TRUE ? 1 : 0); }
