/* A jvm.dll for the C door's start under Wine, where no Java runtime runs:
 * JNI_CreateJavaVM keeps the arguments it was given and refuses, as a
 * runtime that cannot start refuses. kvFakeJvmArguments gives them back:
 * the version in hexadecimal, whether unrecognised options are ignored, then
 * each option, one a line. */
#include <jni.h>
#include <stdio.h>
#include <string.h>

static char recorded[8192];

jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* arguments) {
  const JavaVMInitArgs* args = (const JavaVMInitArgs*)arguments;
  size_t used;
  jint i;
  *vm = NULL;
  *env = NULL;
  snprintf(recorded, sizeof recorded, "%lx %s\n", (unsigned long)args->version,
           args->ignoreUnrecognized ? "ignore" : "strict");
  for (i = 0; i < args->nOptions; ++i) {
    used = strlen(recorded);
    snprintf(recorded + used, sizeof recorded - used, "%s\n", args->options[i].optionString);
  }
  return JNI_ERR;
}

const char* kvFakeJvmArguments(void) { return recorded; }
