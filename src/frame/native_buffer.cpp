/*
 * Keeps a view of the elements JNI hands out for the host's array and checks each access against
 * its length. attach takes a global reference and the elements, and release gives both back.
 * Element access goes through range, which raises ADDRESS_OUT_OF_RANGE. The spans it returns point
 * into those elements, so they must not be used after the next attach or release.
 */
#include "frame/native_buffer.h"

#include <cstdio>

#include "frame/raise.h"

namespace kv {

namespace {

// Names the first offset from `offset` on that the buffer lacks.
[[noreturn]] void raiseOutside(std::size_t offset, std::size_t size) {
  // An access that starts inside but runs past the end is reported at the first missing offset:
  // with 256 elements, 10 from offset 250 names 0x00000100, while an access at offset 300 names
  // 0x0000012C.
  const std::size_t first = offset >= size ? offset : size;
  char text[128];
  if (size == 0) {
    std::snprintf(text, sizeof text, "offset 0x%08zX: the buffer is empty", first);
  } else {
    std::snprintf(text, sizeof text, "offset 0x%08zX lies outside the buffer, offsets 0x00000000 to 0x%08zX", first,
                  size - 1);
  }
  raise(ADDRESS_OUT_OF_RANGE, text);
}

}  // namespace

// attach and release reinterpret jint elements as std::int32_t and back, which needs equal sizes.
static_assert(sizeof(jint) == sizeof(std::int32_t));

void NativeBuffer::attach(JNIEnv* env, jintArray array) {
  release(env);
  if (env == nullptr || array == nullptr) return;
  // A local reference would end when the native call returns; the later release of the elements
  // still needs a valid one.
  array_ = static_cast<jintArray>(env->NewGlobalRef(array));
  if (array_ == nullptr) return;
  const jsize length = env->GetArrayLength(array_);
  jint* elements = env->GetIntArrayElements(array_, nullptr);
  if (elements == nullptr) {
    env->DeleteGlobalRef(array_);
    array_ = nullptr;
    return;
  }
  elements_ = {reinterpret_cast<std::int32_t*>(elements), static_cast<std::size_t>(length)};
}

void NativeBuffer::release(JNIEnv* env) {
  if (array_ != nullptr && env != nullptr) {
    if (elements_.data() != nullptr) {
      // JNI_ABORT: a stale copy must never be written back over the host's array.
      env->ReleaseIntArrayElements(array_, reinterpret_cast<jint*>(elements_.data()), JNI_ABORT);
    }
    env->DeleteGlobalRef(array_);
  }
  array_ = nullptr;
  elements_ = {};
}

std::int32_t NativeBuffer::at(std::size_t offset) const { return range(offset, 1)[0]; }

void NativeBuffer::set(std::size_t offset, std::int32_t value) { range(offset, 1)[0] = value; }

std::span<std::int32_t> NativeBuffer::range(std::size_t offset, std::size_t count) {
  if (!contains(offset, count)) raiseOutside(offset, elements_.size());
  return elements_.subspan(offset, count);
}

std::span<const std::int32_t> NativeBuffer::range(std::size_t offset, std::size_t count) const {
  if (!contains(offset, count)) raiseOutside(offset, elements_.size());
  return elements_.subspan(offset, count);
}

}  // namespace kv
