#include "host/java_object.h"

#include "frame/java.h"
#include "frame/raise.h"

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

LocalRef javaString(JNIEnv* env, const char* text) {
  if (text == nullptr) return {};
  LocalRef result(env, env->NewStringUTF(text));
  checkJava(env);
  return result;
}

LocalRef javaString(JNIEnv* env, std::string_view text) { return javaString(env, std::string(text).c_str()); }

std::optional<std::string> nativeString(JNIEnv* env, jstring text) {
  if (text == nullptr) return std::nullopt;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  checkJava(env);
  if (chars == nullptr) return std::string();
  std::string result(chars);
  env->ReleaseStringUTFChars(text, chars);
  return result;
}

jmethodID JavaObject::method(const char* name, const char* signature) const {
  // A host method that returned null instead of an object.
  if (object_ == nullptr) raise(JVM_ERROR);
  LocalRef cls(env_, env_->GetObjectClass(object_));
  check();
  const jmethodID id = env_->GetMethodID(static_cast<jclass>(cls.get()), name, signature);
  check();
  return id;
}

void JavaObject::check() const { checkJava(env_); }

}  // namespace kv::host
