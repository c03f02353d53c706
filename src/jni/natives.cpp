/*
 * Binds native functions to the Java class by explicit registration. Each row of the table pairs a
 * method name with its JNI signature and the address of the exported function, and
 * registerJava2cNatives walks the rows. A signature has to agree with both the Java declaration
 * and the C++ prototype, because the cast to void* leaves the compiler nothing to check.
 */
#include <array>

#include "jni/java2c.h"

namespace kv::jni {

namespace {

struct Native {
  const char* name;
  const char* signature;
  void* function;
};

// The one argument yields both the Java method name and the exported symbol, so the two cannot
// drift apart.
#define KV_NATIVE(name, signature) \
  Native { #name, signature, reinterpret_cast < void*>(&Java_com_kavro_drev_Java2c_##name) }

// Signatures leave out the environment and class arguments: "(Ljava/lang/String;BIII)Z" is a
// String, a byte and three ints, returning a boolean.
const auto kNatives = std::to_array<Native>({
    KV_NATIVE(init, "(Ljava/lang/Object;Z)V"),
    KV_NATIVE(quit, "()V"),
    KV_NATIVE(selectCommHardware, "(I)V"),
    KV_NATIVE(openRs232Port, "(Ljava/lang/String;I)Z"),
    KV_NATIVE(openUsbPort, "(II)Z"),
    KV_NATIVE(initCan, "(III)Z"),
    KV_NATIVE(closePort, "()Z"),
    KV_NATIVE(setTimeOut, "(I)Z"),
    KV_NATIVE(setAutoIsp, "(ZZ)Z"),
    KV_NATIVE(setDebugMode, "(Z)V"),
    KV_NATIVE(updateCanCmds, "(I)Z"),
    KV_NATIVE(setNativeBuffer, "([I)V"),
    KV_NATIVE(parseHexFile, "(Ljava/lang/String;)Z"),
    KV_NATIVE(parseElfFile, "(Ljava/lang/String;)Z"),
    KV_NATIVE(writeHexFile, "(IILjava/lang/String;I)V"),
    KV_NATIVE(createProtocol, "(Ljava/lang/String;)V"),
    KV_NATIVE(syncTarget, "()Z"),
    KV_NATIVE(execCmd, "(Ljava/lang/String;BIII)Z"),
    KV_NATIVE(startApplication, "(Ljava/lang/String;)Z"),
    KV_NATIVE(getResult, "()Ljava/lang/String;"),
    KV_NATIVE(getCurrHiAddr, "()I"),
    KV_NATIVE(programDevice, "(II)Z"),
    KV_NATIVE(readDevice, "(II)V"),
    KV_NATIVE(verifyDevice, "(II)Z"),
    KV_NATIVE(blankCheckMemory, "()Z"),
    KV_NATIVE(stopCurrentOperation, "()V"),
    KV_NATIVE(selectCanNode, "(I)Z"),
});

#undef KV_NATIVE

}  // namespace

bool registerJava2cNatives(JNIEnv* env) {
  jclass java2c = env->FindClass("com/kavro/drev/Java2c");
  if (java2c == nullptr) {
    env->ExceptionClear();
    return false;
  }
  bool ok = true;
  // One by one: a Java2c that lacks one method still gets all the others.
  for (const auto& n : kNatives) {
    JNINativeMethod method{const_cast<char*>(n.name), const_cast<char*>(n.signature), n.function};
    if (env->RegisterNatives(java2c, &method, 1) != JNI_OK) {
      // The pending exception must go before the next JNI call, or the remaining rows could not be
      // registered.
      env->ExceptionClear();
      ok = false;
    }
  }
  env->DeleteLocalRef(java2c);
  return ok;
}

}  // namespace kv::jni
