// The one Java virtual machine of an engine test program, with the Java host
// layer (drev.jar) and the Java test doubles on its class path, and the
// library's natives bound to Java2c.
#pragma once

#include <jni.h>

#include <string>

namespace kv::test {

JavaVM* jvm();
// The calling thread's environment (attached if needed).
JNIEnv* env();

// Starts the JVM; engine_main calls it once before the tests run.
void startJvm();

// A new host object: `className` with its (boolean, boolean) constructor
// called with false, false. A global reference, owned by the caller.
jobject newHost(const char* className = "com/kavro/drev/testing/RecordingDrev");

// Ends any earlier session and starts one through the JNI door's init with a
// new host object of the class; returns that host (global reference).
jobject startSession(const char* className = "com/kavro/drev/testing/RecordingDrev", bool javaDataLog = false);

// Calls a no-argument String method of an object, e.g. the double's "log".
std::string callString(jobject object, const char* method);
int callInt(jobject object, const char* method);
void callVoid(jobject object, const char* method);
// Calls a method taking one String, e.g. the double's "failOn".
void callVoidWithString(jobject object, const char* method, const std::string& argument);

// Takes and clears a pending Java exception; its message, or empty.
std::string takeJavaException();

// The same, as "class-name: message" (the class name with dots), or empty.
std::string takeJavaExceptionWithClass();

}  // namespace kv::test
