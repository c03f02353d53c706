// The host's int array of the current memory buffer, one byte value per
// element, as handed over by setNativeBuffer. The host's array stays the
// truth: the library works on its own copy of the elements, and what it
// writes there reaches the host only through setBufferData. The copy is
// taken a chunk at a time, on first use (GetIntArrayRegion), so an operation
// on a small range of a large buffer copies that range only; once copied, a
// chunk is not taken again until the next hand-over. Every access is
// bounds-checked.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kv {

class Report;

namespace host {
class Java;
}

class NativeBuffer {
 public:
  // Elements copied together on first use.
  static constexpr std::size_t kChunk = 4096;

  // Copies through `java` and reports its failures to java's register.
  explicit NativeBuffer(const host::Java& java) : java_(java) {}
  NativeBuffer(const NativeBuffer&) = delete;
  NativeBuffer& operator=(const NativeBuffer&) = delete;
  // No JNI here: at unload the virtual machine may already be gone.
  ~NativeBuffer() = default;

  // Takes a new array (its reference and length; no element yet), discarding
  // the previous copy.
  void attach(JNIEnv* env, jintArray array);
  // Discards the copy and drops the reference to the host's array.
  void release(JNIEnv* env);

  [[nodiscard]] std::size_t size() const { return elements_.size(); }
  // The register the buffer reports to.
  [[nodiscard]] const Report& report() const;
  [[nodiscard]] bool contains(std::size_t offset, std::size_t count) const {
    return offset <= elements_.size() && count <= elements_.size() - offset;
  }

  // The failure of range for a range outside the array, without copying.
  void requireRange(std::size_t offset, std::size_t count) const;

  // Copies the elements of [offset, offset + count) not copied yet, through
  // env: the operations call it on their own thread right after the
  // hand-over, for the range they work on, so that their workers find it
  // here as it was then. The part outside the array is left to the accesses
  // to refuse.
  void fetch(JNIEnv* env, std::size_t offset, std::size_t count) const;

  // Element access; an offset outside the array stores 2 ADDRESS_OUT_OF_RANGE
  // and throws it. Elements not copied yet are copied first, through the
  // calling thread's environment (58 JVM_ERROR when that fails).
  [[nodiscard]] std::int32_t at(std::size_t offset) const;
  void set(std::size_t offset, std::int32_t value);
  // count elements from offset, or the same failure.
  [[nodiscard]] std::span<std::int32_t> range(std::size_t offset, std::size_t count);
  [[nodiscard]] std::span<const std::int32_t> range(std::size_t offset, std::size_t count) const;

  // Elements handed to a reader at once.
  static constexpr std::size_t kPiece = 65536;
  // Hands the elements of [offset, offset + count) to `take` in order, in
  // pieces of kPiece elements (the last one shorter), as range would show
  // them, but without keeping a copy: what is not copied yet comes straight
  // from the host's array through one reused piece. A range outside the
  // array fails as range does, before any piece.
  void readPieces(std::size_t offset, std::size_t count,
                  const std::function<void(std::span<const std::int32_t>)>& take) const;

  // For tests and the pure cores: a plain array standing in for the host's.
  void attachForTest(std::span<std::int32_t> elements) {
    copy_.reset();
    fetched_.clear();
    elements_ = elements;
  }
  // How many elements have been copied from the host's array since the
  // hand-over (whole chunks).
  [[nodiscard]] std::size_t copiedForTest() const;

 private:
  // The chunks of [offset, offset + count) not copied yet, through env (or
  // the calling thread's when env is null). The range is inside the array.
  void copyMissing(JNIEnv* env, std::size_t offset, std::size_t count) const;

  const host::Java& java_;
  jintArray array_ = nullptr;             // global reference
  std::unique_ptr<std::int32_t[]> copy_;  // uninitialised until copied
  std::span<std::int32_t> elements_;
  // One flag per chunk; empty when the elements are all here (tests).
  mutable std::vector<std::uint8_t> fetched_;
};

}  // namespace kv
