// The native methods of com/kavro/drev/Java2c, exported under their JNI names.
// All are static natives: the second argument is the Java2c class, unused.
#pragma once

#include <jni.h>

#define KV_JNI(name) JNIEXPORT JNICALL Java_com_kavro_drev_Java2c_##name

extern "C" {

void KV_JNI(init)(JNIEnv* env, jclass, jobject host, jboolean javaDataLog);
void KV_JNI(quit)(JNIEnv* env, jclass);
void KV_JNI(selectCommHardware)(JNIEnv* env, jclass, jint code);
jboolean KV_JNI(openRs232Port)(JNIEnv* env, jclass, jstring port, jint baud);
jboolean KV_JNI(openUsbPort)(JNIEnv* env, jclass, jint vendorId, jint productId);
jboolean KV_JNI(initCan)(JNIEnv* env, jclass, jint a, jint b, jint c);
jboolean KV_JNI(closePort)(JNIEnv* env, jclass);
jboolean KV_JNI(setTimeOut)(JNIEnv* env, jclass, jint seconds);
jboolean KV_JNI(setAutoIsp)(JNIEnv* env, jclass, jboolean dtrPolarity, jboolean rtsPolarity);
void KV_JNI(setDebugMode)(JNIEnv* env, jclass, jboolean on);
jboolean KV_JNI(updateCanCmds)(JNIEnv* env, jclass, jint value);
void KV_JNI(setNativeBuffer)(JNIEnv* env, jclass, jintArray buffer);
jboolean KV_JNI(parseHexFile)(JNIEnv* env, jclass, jstring path);
jboolean KV_JNI(parseElfFile)(JNIEnv* env, jclass, jstring path);
void KV_JNI(writeHexFile)(JNIEnv* env, jclass, jint low, jint high, jstring path, jint option);
void KV_JNI(createProtocol)(JNIEnv* env, jclass, jstring name);
jboolean KV_JNI(syncTarget)(JNIEnv* env, jclass);
jboolean KV_JNI(execCmd)(JNIEnv* env, jclass, jstring command, jbyte replyLength, jint timeoutMs, jint storeResult,
                         jint readReply);
jboolean KV_JNI(startApplication)(JNIEnv* env, jclass, jstring command);
jstring KV_JNI(getResult)(JNIEnv* env, jclass);
jint KV_JNI(getCurrHiAddr)(JNIEnv* env, jclass);
jboolean KV_JNI(programDevice)(JNIEnv* env, jclass, jint low, jint high);
void KV_JNI(readDevice)(JNIEnv* env, jclass, jint low, jint high);
jboolean KV_JNI(verifyDevice)(JNIEnv* env, jclass, jint low, jint high);
jboolean KV_JNI(blankCheckMemory)(JNIEnv* env, jclass);
void KV_JNI(stopCurrentOperation)(JNIEnv* env, jclass);
jboolean KV_JNI(selectCanNode)(JNIEnv* env, jclass, jint node);

}  // extern "C"

namespace kv::jni {

// Binds the natives this library implements to the Java2c class visible from
// the given environment (for a virtual machine that did not load the library
// itself). False when the class or a method is missing.
bool registerJava2cNatives(JNIEnv* env);

}  // namespace kv::jni
