// A library session as a host of the C door makes one: the recording host
// through the JNI door's init, the hardware's driver module, the part and the
// shipped protocol table, and the protocol's engine; and its end, once late
// block workers are done, the module letting go of its device.
#pragma once

#include <jni.h>

#include <string>

namespace kv::test {

// The host object (global reference), or nullptr after a gtest failure.
jobject startEngineSession(int hardwareCode, const std::string& part, const std::string& protocol,
                           bool javaDataLog = false);
void endEngineSession(jobject host);

}  // namespace kv::test
