// Calls on a test's host object.
#pragma once

#include <jni.h>

#include <string>

namespace kv::test {

// Calls a void method of the host taking a String, or (String, String, int)
// when `b` is given; a Java exception fails the test.
void callHost(jobject host, const char* method, const char* signature, const std::string& a,
              const std::string* b = nullptr, int c = 0);

// For the programs outside the test run (the soak, the benchmarks): calls a
// void method of the host taking a String; a Java exception is printed with
// the method's name and ends the program with status 2.
void callHostOrExit(jobject host, const char* method, const std::string& argument);

}  // namespace kv::test
