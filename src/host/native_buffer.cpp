/*
 * Keeps a native copy of a Java int array that fills in as it is used. attach holds the array by a
 * global reference and sets up one flag per chunk; at, set and range check the bounds, then have
 * copyMissing bring in the chunks whose flag is still 0. fetch does the same ahead of time, while
 * readPieces reads past the copy without filling it. A set flag means that the native elements
 * count, not the host's, until attach or release starts over.
 */
#include "host/native_buffer.h"

#include <algorithm>
#include <cstdio>

#include "frame/report.h"
#include "host/java.h"

namespace kv {

namespace {

// Names the first offset from `offset` on that the buffer lacks.
[[noreturn]] void raiseOutside(const Report& report, std::size_t offset, std::size_t size) {
  // With size 0x100, a range of 0x20 from 0xF0 starts inside, so the first missing offset is
  // 0x100; a range from 0x200 names 0x200 itself.
  const std::size_t first = offset >= size ? offset : size;
  char text[128];
  if (size == 0) {
    std::snprintf(text, sizeof text, "offset 0x%08zX: the buffer is empty", first);
  } else {
    std::snprintf(text, sizeof text, "offset 0x%08zX lies outside the buffer, offsets 0x00000000 to 0x%08zX", first,
                  size - 1);
  }
  report.raise(ADDRESS_OUT_OF_RANGE, text);
}

}  // namespace

// The region calls write into int32_t storage through a cast to jint, which needs equal widths.
static_assert(sizeof(jint) == sizeof(std::int32_t));

const Report& NativeBuffer::report() const { return java_.report(); }

void NativeBuffer::attach(JNIEnv* env, jintArray array) {
  release(env);
  if (env == nullptr || array == nullptr) return;
  // A local reference would end with the native call that brought it, but chunks are copied later
  // and on other threads. If this fails the buffer stays empty, and any range with elements is
  // refused.
  array_ = static_cast<jintArray>(env->NewGlobalRef(array));
  if (array_ == nullptr) return;
  const auto length = static_cast<std::size_t>(env->GetArrayLength(array_));
  // Not initialised: pages of a large buffer that no operation touches are
  // never faulted in.
  copy_ = std::make_unique_for_overwrite<std::int32_t[]>(length);
  elements_ = {copy_.get(), length};
  // Rounded up, so that a partial last chunk has its flag: 4097 elements give 2 flags.
  fetched_.assign((length + kChunk - 1) / kChunk, 0);
}

void NativeBuffer::release(JNIEnv* env) {
  if (array_ != nullptr && env != nullptr) env->DeleteGlobalRef(array_);
  array_ = nullptr;
  elements_ = {};
  copy_.reset();
  fetched_.clear();
}

void NativeBuffer::requireRange(std::size_t offset, std::size_t count) const {
  if (!contains(offset, count)) raiseOutside(report(), offset, elements_.size());
}

void NativeBuffer::fetch(JNIEnv* env, std::size_t offset, std::size_t count) const {
  // Past this test the subtraction below cannot wrap.
  if (offset >= elements_.size()) return;
  copyMissing(env, offset, std::min(count, elements_.size() - offset));
}

void NativeBuffer::copyMissing(JNIEnv* env, std::size_t offset, std::size_t count) const {
  // No flags means that there is nothing to copy from Java. A count of 0 must stop here, as count
  // - 1 below would wrap at offset 0.
  if (fetched_.empty() || count == 0) return;
  // Whole chunks are taken: 200 elements from offset 4000 end at 4199, so chunks 0 and 1 are both
  // copied.
  const std::size_t last = (offset + count - 1) / kChunk;
  std::size_t chunk = offset / kChunk;
  while (chunk <= last) {
    if (fetched_[chunk] != 0) {
      ++chunk;
      continue;
    }
    // One region call for a run of missing chunks.
    std::size_t end = chunk;
    while (end <= last && fetched_[end] == 0) ++end;
    if (env == nullptr) env = java_.callJava();
    if (env == nullptr) report().raise(JVM_ERROR, "no Java environment to copy the host's buffer from");
    const std::size_t from = chunk * kChunk;
    // The last chunk may be short, and a region past the array's end would raise a Java exception.
    const std::size_t to = std::min(end * kChunk, elements_.size());
    env->GetIntArrayRegion(array_, static_cast<jsize>(from), static_cast<jsize>(to - from),
                           reinterpret_cast<jint*>(elements_.data() + from));
    java_.checkJava(env);
    // Marked only after the check, so a copy that failed is tried again at the next access.
    std::fill(fetched_.begin() + static_cast<std::ptrdiff_t>(chunk),
              fetched_.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{1});
    chunk = end;
  }
}

void NativeBuffer::readPieces(std::size_t offset, std::size_t count,
                              const std::function<void(std::span<const std::int32_t>)>& take) const {
  requireRange(offset, count);
  std::vector<std::int32_t> scratch;
  JNIEnv* env = nullptr;
  for (std::size_t done = 0; done < count;) {
    const std::size_t from = offset + done;
    const std::size_t n = std::min(kPiece, count - done);
    const std::size_t first = from / kChunk;
    // A piece that does not start on a chunk boundary touches 17 chunks rather than 16: from 100,
    // its last element is 65635, in chunk 16.
    const std::size_t last = (from + n - 1) / kChunk;
    const bool here = fetched_.empty() || std::all_of(fetched_.begin() + static_cast<std::ptrdiff_t>(first),
                                                      fetched_.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                                      [](std::uint8_t f) { return f != 0; });
    if (here) {
      take(std::span<const std::int32_t>(elements_.subspan(from, n)));
    } else {
      if (env == nullptr) env = java_.callJava();
      if (env == nullptr) report().raise(JVM_ERROR, "no Java environment to read the host's buffer from");
      scratch.resize(n);
      env->GetIntArrayRegion(array_, static_cast<jsize>(from), static_cast<jsize>(n),
                             reinterpret_cast<jint*>(scratch.data()));
      java_.checkJava(env);
      // What the library has copied (and may have changed) wins over the host's.
      for (std::size_t chunk = first; chunk <= last; ++chunk) {
        // Only the overlap of chunk and piece is laid over. For 200 elements from 4000 with chunk
        // 1 copied, a is 4096 and b is 4200, so 104 elements go to scratch position 96.
        if (fetched_[chunk] == 0) continue;
        const std::size_t a = std::max(chunk * kChunk, from);
        const std::size_t b = std::min((chunk + 1) * kChunk, from + n);
        std::copy(elements_.begin() + static_cast<std::ptrdiff_t>(a),
                  elements_.begin() + static_cast<std::ptrdiff_t>(b),
                  scratch.begin() + static_cast<std::ptrdiff_t>(a - from));
      }
      // The next piece may overwrite scratch, so take must not keep the span.
      take(scratch);
    }
    done += n;
  }
}

std::size_t NativeBuffer::copiedForTest() const {
  std::size_t copied = 0;
  for (std::size_t chunk = 0; chunk < fetched_.size(); ++chunk) {
    // The last chunk counts only its real elements: 5000 elements, all copied, give 4096 + 904.
    if (fetched_[chunk] != 0) copied += std::min(kChunk, elements_.size() - chunk * kChunk);
  }
  return copied;
}

std::int32_t NativeBuffer::at(std::size_t offset) const { return range(offset, 1)[0]; }

void NativeBuffer::set(std::size_t offset, std::int32_t value) { range(offset, 1)[0] = value; }

std::span<std::int32_t> NativeBuffer::range(std::size_t offset, std::size_t count) {
  requireRange(offset, count);
  // With no environment given, copyMissing asks for the thread's own only when a chunk is missing;
  // a range already here needs no Java.
  copyMissing(nullptr, offset, count);
  return elements_.subspan(offset, count);
}

std::span<const std::int32_t> NativeBuffer::range(std::size_t offset, std::size_t count) const {
  requireRange(offset, count);
  copyMissing(nullptr, offset, count);
  return elements_.subspan(offset, count);
}

}  // namespace kv
