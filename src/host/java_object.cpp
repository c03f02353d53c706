#include "host/java_object.h"

#include <algorithm>
#include <vector>

#include "frame/report.h"
#include "host/java.h"

namespace kv::host {

LocalRef& LocalRef::operator=(LocalRef&& other) noexcept {
  if (this != &other) {
    reset();
    env_ = other.env_;
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

void LocalRef::reset() {
  if (ref_ != nullptr && env_ != nullptr) env_->DeleteLocalRef(ref_);
  ref_ = nullptr;
}

LocalRef javaString(JNIEnv* env, const char* text, const Report& report) {
  if (text == nullptr) return {};
  return javaString(env, std::string_view(text), report);
}

LocalRef javaString(JNIEnv* env, std::string_view text, const Report& report) {
  // Library texts are 8-bit: each byte becomes the character of the same value,
  // whatever a target sent (NewStringUTF would need valid modified UTF-8).
  std::vector<jchar> chars(text.size());
  std::transform(text.begin(), text.end(), chars.begin(), [](char c) { return static_cast<unsigned char>(c); });
  LocalRef result(env, env->NewString(chars.data(), static_cast<jsize>(chars.size())));
  checkJava(env, report);
  return result;
}

std::optional<std::string> nativeString(JNIEnv* env, jstring text, const Report& report) {
  if (text == nullptr) return std::nullopt;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  checkJava(env, report);
  if (chars == nullptr) return std::string();
  std::string result(chars);
  env->ReleaseStringUTFChars(text, chars);
  return result;
}

jmethodID JavaObject::method(const char* name, const char* signature) const {
  // A host method that returned null instead of an object.
  if (object_ == nullptr) report_->raise(JVM_ERROR);
  LocalRef cls(env_, env_->GetObjectClass(object_));
  check();
  const jmethodID id = env_->GetMethodID(static_cast<jclass>(cls.get()), name, signature);
  check();
  return id;
}

void JavaObject::check() const { checkJava(env_, *report_); }

}  // namespace kv::host
