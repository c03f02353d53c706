/* A C host inside a Java host's process: the natives of the door tests'
 * CHost class, each one call of the C door. Java has loaded the engine
 * before, so ispInit finds the virtual machine already running. */
#include <jni.h>

#include "kvjniisp.h"

#define CHOST(name) Java_com_kavro_drev_door_CHost_##name

/* A call of the C door with a text argument; 0 when Java is out of memory. */
static int withText(JNIEnv* env, jstring text, int (*call)(const char*)) {
  const char* chars = (*env)->GetStringUTFChars(env, text, NULL);
  if (chars == NULL) return 0;
  const int result = call(chars);
  (*env)->ReleaseStringUTFChars(env, text, chars);
  return result;
}

JNIEXPORT jint JNICALL CHOST(init)(JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  return ispInit();
}

JNIEXPORT void JNICALL CHOST(exit)(JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  ispExit();
}

JNIEXPORT jint JNICALL CHOST(selectDevice)(JNIEnv* env, jclass cls, jstring part) {
  (void)cls;
  return withText(env, part, ispSelectDevice);
}

JNIEXPORT jint JNICALL CHOST(selectCommHardware)(JNIEnv* env, jclass cls, jint code) {
  (void)env;
  (void)cls;
  return ispSelectCommHardware(code);
}

JNIEXPORT jint JNICALL CHOST(openRs232Port)(JNIEnv* env, jclass cls, jstring port, jint baud) {
  (void)cls;
  const char* chars = (*env)->GetStringUTFChars(env, port, NULL);
  if (chars == NULL) return 0;
  const int result = ispOpenRs232Port(chars, (unsigned int)baud);
  (*env)->ReleaseStringUTFChars(env, port, chars);
  return result;
}

JNIEXPORT jint JNICALL CHOST(syncTarget)(JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  return ispSyncTarget();
}

JNIEXPORT jint JNICALL CHOST(parseHexFile)(JNIEnv* env, jclass cls, jstring path) {
  (void)cls;
  return withText(env, path, ispParseHexFile);
}

JNIEXPORT jint JNICALL CHOST(selectMemory)(JNIEnv* env, jclass cls, jint memory) {
  (void)env;
  (void)cls;
  return ispSelectMemory(memory);
}

JNIEXPORT jint JNICALL CHOST(programDevice)(JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  return ispProgramDevice();
}

JNIEXPORT jint JNICALL CHOST(verifyDevice)(JNIEnv* env, jclass cls, jint low, jint high) {
  (void)env;
  (void)cls;
  return ispVerifyDevice((unsigned int)low, (unsigned int)high);
}

JNIEXPORT jstring JNICALL CHOST(lastErrorMessage)(JNIEnv* env, jclass cls) {
  (void)cls;
  return (*env)->NewStringUTF(env, ispGetLastErrorMssg());
}
