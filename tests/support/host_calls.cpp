/*
 * Calls void methods on a Java object through JNI and turns a Java exception into a failure,
 * recorded in gtest by callHost and fatal to the process in callHostOrExit.
 */
#include "support/host_calls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/jvm.h"

namespace kv::test {

void callHost(jobject host, const char* method, const char* signature, const std::string& a, const std::string* b,
              int c) {
  JNIEnv* e = env();
  jclass cls = e->GetObjectClass(host);
  jmethodID id = e->GetMethodID(cls, method, signature);
  // The method ID outlives this reference, since the host object itself keeps its class loaded.
  e->DeleteLocalRef(cls);
  ASSERT_NE(id, nullptr) << method;
  jstring first = e->NewStringUTF(a.c_str());
  jstring second = b != nullptr ? e->NewStringUTF(b->c_str()) : nullptr;
  if (b != nullptr) {
    e->CallVoidMethod(host, id, first, second, c);
  } else {
    e->CallVoidMethod(host, id, first);
  }
  // JNI allows DeleteLocalRef while an exception is pending, so the references can go before the
  // exception is taken.
  e->DeleteLocalRef(first);
  if (second != nullptr) e->DeleteLocalRef(second);
  EXPECT_EQ(takeJavaException(), "") << method;
}

void callHostOrExit(jobject host, const char* method, const std::string& argument) {
  callVoidWithString(host, method, argument);
  const std::string failure = takeJavaException();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", method, failure.c_str());
    std::exit(2);
  }
}

}  // namespace kv::test
