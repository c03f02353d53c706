// Typed calls on the host's Java objects. Every call looks up its method on
// the object's own class (a host may subclass), checks for a pending Java
// exception after each JNI step (58 JVM_ERROR, thrown) and frees its local
// references, so that a long-lived attached thread leaks none.
#pragma once

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kv {
class Report;
}

namespace kv::host {

// A local reference that is deleted when it goes.
class LocalRef {
 public:
  LocalRef() = default;
  LocalRef(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
  LocalRef(LocalRef&& other) noexcept : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
  LocalRef& operator=(LocalRef&& other) noexcept;
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  ~LocalRef() { reset(); }

  [[nodiscard]] jobject get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  void reset();

 private:
  JNIEnv* env_ = nullptr;
  jobject ref_ = nullptr;
};

// A Java string made from 8-bit text, one character per byte (of the byte's
// value); null when the text is null. A Java failure is 58 to the register.
LocalRef javaString(JNIEnv* env, const char* text, const Report& report);
LocalRef javaString(JNIEnv* env, std::string_view text, const Report& report);
// The text of a Java string, in the JVM's (modified) UTF-8, which is what the
// file system takes for a path; nullopt for null.
std::optional<std::string> nativeString(JNIEnv* env, jstring text, const Report& report);

class JavaObject {
 public:
  [[nodiscard]] JNIEnv* env() const { return env_; }
  [[nodiscard]] jobject object() const { return object_; }
  [[nodiscard]] const Report& report() const { return *report_; }

 protected:
  // Borrows `object`; the caller keeps it alive.
  JavaObject(JNIEnv* env, jobject object, const Report& report) : env_(env), object_(object), report_(&report) {}
  // Takes ownership of a local reference.
  JavaObject(JNIEnv* env, LocalRef owned, const Report& report)
      : env_(env), object_(owned.get()), report_(&report), owned_(std::move(owned)) {}

  // The method of the object's class; 58 when it is missing.
  jmethodID method(const char* name, const char* signature) const;

  template <class... A>
  void callVoid(const char* name, const char* signature, A... args) const;
  template <class... A>
  jint callInt(const char* name, const char* signature, A... args) const;
  template <class... A>
  jlong callLong(const char* name, const char* signature, A... args) const;
  template <class... A>
  LocalRef callObject(const char* name, const char* signature, A... args) const;
  template <class... A>
  std::optional<std::string> callString(const char* name, const char* signature, A... args) const;

  // The pending-exception check of every step.
  void check() const;

 private:
  JNIEnv* env_;
  jobject object_;
  const Report* report_;
  LocalRef owned_;
};

template <class... A>
void JavaObject::callVoid(const char* name, const char* signature, A... args) const {
  const jmethodID id = method(name, signature);
  env_->CallVoidMethod(object_, id, args...);
  check();
}

template <class... A>
jint JavaObject::callInt(const char* name, const char* signature, A... args) const {
  const jmethodID id = method(name, signature);
  const jint result = env_->CallIntMethod(object_, id, args...);
  check();
  return result;
}

template <class... A>
jlong JavaObject::callLong(const char* name, const char* signature, A... args) const {
  const jmethodID id = method(name, signature);
  const jlong result = env_->CallLongMethod(object_, id, args...);
  check();
  return result;
}

template <class... A>
LocalRef JavaObject::callObject(const char* name, const char* signature, A... args) const {
  const jmethodID id = method(name, signature);
  LocalRef result(env_, env_->CallObjectMethod(object_, id, args...));
  check();
  return result;
}

template <class... A>
std::optional<std::string> JavaObject::callString(const char* name, const char* signature, A... args) const {
  LocalRef text = callObject(name, signature, args...);
  return nativeString(env_, static_cast<jstring>(text.get()), *report_);
}

}  // namespace kv::host
