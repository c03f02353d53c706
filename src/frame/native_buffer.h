// The host's int array of the current memory buffer, one byte value per
// element, as handed over by setNativeBuffer. This JVM hands out a copy of the
// elements, so the host's array stays the truth: what the library writes here
// reaches the host only through setBufferData. Every access is bounds-checked.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

class NativeBuffer {
 public:
  NativeBuffer() = default;
  NativeBuffer(const NativeBuffer&) = delete;
  NativeBuffer& operator=(const NativeBuffer&) = delete;
  // No JNI here: at unload the virtual machine may already be gone.
  ~NativeBuffer() = default;

  // Takes the elements of a new array, discarding the previous copy.
  void attach(JNIEnv* env, jintArray array);
  // Discards the copy and drops the reference to the host's array.
  void release(JNIEnv* env);

  [[nodiscard]] std::size_t size() const { return elements_.size(); }
  [[nodiscard]] bool contains(std::size_t offset, std::size_t count) const {
    return offset <= elements_.size() && count <= elements_.size() - offset;
  }

  // Element access; an offset outside the array stores 2 ADDRESS_OUT_OF_RANGE
  // and throws it.
  [[nodiscard]] std::int32_t at(std::size_t offset) const;
  void set(std::size_t offset, std::int32_t value);
  // count elements from offset, or the same failure.
  [[nodiscard]] std::span<std::int32_t> range(std::size_t offset, std::size_t count);
  [[nodiscard]] std::span<const std::int32_t> range(std::size_t offset, std::size_t count) const;

  // For tests and the pure cores: a plain array standing in for the host's.
  void attachForTest(std::span<std::int32_t> elements) { elements_ = elements; }

 private:
  jintArray array_ = nullptr;  // global reference
  std::span<std::int32_t> elements_;
};

}  // namespace kv
