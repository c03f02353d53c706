// libKvFramesRecord.so: loaded by the engine in place of a driver module
// (under the driver's own file name, from the directory kvisp puts first on
// the driver search path), it loads the real module of that name and
// forwards every call to it, writing each call with its arguments, the bytes
// that crossed, its result and its time as one line of the frame recording
// (call_record.h). It exports the entry points of every kind; the engine
// looks up those of its hardware.
//
// Set by kvisp: KVISP_RECORD_FRAMES (the recording, its header written),
// KVISP_RECORD_DRIVER_PATH (where the real modules are, ':' between
// directories), KVISP_RECORD_SINCE (the run's start, CLOCK_MONOTONIC in ns).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "call_record.h"
#include "driver_abi.h"
#include "module_files.h"

namespace {

namespace fs = std::filesystem;
using kv::frames::CallRecord;

// The same clock as KVISP_RECORD_SINCE, so the two can be subtracted although another process took
// the start time.
std::int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The real module and the recording, set up at the first call.
class Recorder {
 public:
  // Built by whichever exported function is called first; the language makes that construction
  // happen once even when threads race for it.
  static Recorder& get() {
    static Recorder recorder;
    return recorder;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Null when there is no real module or it lacks this function; the callers then return their
  // failure value. The lookup goes through the real module's handle, because this module exports
  // the same names.
  template <class Fn>
  Fn entry(const char* name) {
    return real_ == nullptr ? nullptr : reinterpret_cast<Fn>(::dlsym(real_, name));
  }

  [[nodiscard]] double sinceStartMs(std::int64_t ns) const { return static_cast<double>(ns - since_) / 1e6; }

  // The lock covers both the numbering and the write, so the numbers rise in the order of the
  // lines. As a call is written after it returns, overlapping calls are numbered by when they
  // finish, not by when they start.
  void write(CallRecord record) {
    std::lock_guard lock(mutex_);
    record.number = next_++;
    if (fd_ < 0) return;
    // The line end joins the text before the write so that both go out together. A failed write is
    // ignored: recording does not change what the engine gets back.
    const std::string line = kv::frames::lineOf(record) + "\n";
    // One write a line: a run that dies leaves whole lines.
    [[maybe_unused]] const ssize_t n = ::write(fd_, line.data(), line.size());
  }

 private:
  Recorder() {
    const char* since = std::getenv("KVISP_RECORD_SINCE");
    // Without a given start, times count from the first call, which is when this constructor runs.
    since_ = since != nullptr ? std::strtoll(since, nullptr, 10) : monotonicNs();
    const char* file = std::getenv("KVISP_RECORD_FRAMES");
    // There is no O_CREAT, so the file must already exist, and O_APPEND puts the calls after the
    // header. If the open fails, fd_ stays -1 and calls are still forwarded, just not written.
    if (file != nullptr) fd_ = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) std::fprintf(stderr, "kvisp: the frame recording %s cannot be written\n", file ? file : "(none)");
    loadReal();
  }
  ~Recorder() {
    if (real_ != nullptr) ::dlclose(real_);
    if (fd_ >= 0) ::close(fd_);
  }

  // The module of this one's file name in the first directory that has it,
  // never this one itself.
  void loadReal() {
    const fs::path own = kv::frames::ownPath();
    std::error_code ec;
    // Links are resolved for the comparison, while the search below uses the file name as loaded,
    // which is the driver's name.
    const fs::path ownFile = fs::weakly_canonical(own, ec);
    const char* path = std::getenv("KVISP_RECORD_DRIVER_PATH");
    std::string dirs = path != nullptr ? path : "";
    // A candidate that dlopen refuses leaves real_ null, so the search goes on with the next
    // directory.
    while (real_ == nullptr && !dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string dir = dirs.substr(0, colon);
      // "/a:/b" gives "/a" and leaves "/b"; the next pass finds no colon, takes all of "/b" and
      // empties dirs, which ends the loop.
      dirs = colon == std::string::npos ? std::string() : dirs.substr(colon + 1);
      // An empty entry would otherwise make the candidate relative to the current directory.
      if (dir.empty()) continue;
      const fs::path candidate = fs::path(dir) / own.filename();
      // Loading this module as the real one would make its functions look themselves up and call
      // themselves without end.
      if (!fs::is_regular_file(candidate, ec) || fs::weakly_canonical(candidate, ec) == ownFile) continue;
      // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a call, and
      // RTLD_LOCAL keeps the real module's identical names out of the lookup for other libraries.
      real_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Not fatal: later calls return their failure values and are recorded with them.
    if (real_ == nullptr) {
      std::fprintf(stderr, "kvisp: the frame recording finds no module %s to record in %s\n", own.filename().c_str(),
                   path != nullptr ? path : "(no directory)");
    }
  }

  // Guards next_ and the writes to fd_. The other members are set in the constructor and not
  // changed afterwards.
  std::mutex mutex_;
  int fd_ = -1;
  void* real_ = nullptr;
  std::int64_t since_ = 0;
  std::uint64_t next_ = 1;
};

template <class Fn>
Fn entry(const char* name) {
  return Recorder::get().entry<Fn>(name);
}

// A view without a copy: the memory must last until recorded has copied it into the CallRecord.
std::span<const std::uint8_t> bytesOf(const void* data, std::size_t size) {
  return {static_cast<const std::uint8_t*>(data), size};
}

// A null text is recorded like an empty one, while the exported functions still forward the null
// pointer itself.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }

// Calls `forward` (the real entry point, or the failure when there is
// none), then records the call with its bytes: those it sent, or those
// `received` finds after it returned with its result.
template <class Forward, class Received>
std::int32_t recorded(const char* name, nlohmann::json in, std::string_view direction,
                      std::span<const std::uint8_t> sent, Forward forward, Received received) {
  Recorder& recorder = Recorder::get();
  CallRecord record;
  record.call = name;
  record.in = std::move(in);
  record.direction = direction;
  // Taken directly before the call, after the arguments were gathered, so that tookMs covers the
  // real module's work and not the recorder's.
  const std::int64_t start = monotonicNs();
  const std::int32_t result = forward();
  record.startMs = recorder.sinceStartMs(start);
  record.tookMs = static_cast<double>(monotonicNs() - start) / 1e6;
  record.result = result;
  // Buffers the real module fills have their content only now, hence a function asked after the
  // call instead of a span passed in. A control call has an empty direction and gets its empty
  // span from none.
  const std::span<const std::uint8_t> bytes = direction == kv::frames::kSent ? sent : received(result);
  record.bytes.assign(bytes.begin(), bytes.end());
  recorder.write(std::move(record));
  return result;
}

std::span<const std::uint8_t> none(std::int32_t /*result*/) { return {}; }

// A call that neither sends nor receives.
template <class Forward>
std::int32_t control(const char* name, nlohmann::json in, Forward forward) {
  return recorded(name, std::move(in), {}, {}, forward, none);
}

template <class Forward>
std::int32_t sending(const char* name, const char* text, Forward forward) {
  // The copy lives until recorded returns, which keeps the span on it valid. The bytes are
  // recorded whatever the result, so a failed write also shows what was to be sent.
  const std::string sent = textOf(text);
  return recorded(name, nlohmann::json::object(), kv::frames::kSent, bytesOf(sent.data(), sent.size()), forward, none);
}

template <class Forward, class Received>
std::int32_t receiving(const char* name, nlohmann::json in, Forward forward, Received received) {
  return recorded(name, std::move(in), kv::frames::kReceived, {}, forward, received);
}

template <class Fn>
std::int32_t line(const char* name) {
  // Serves the functions without arguments; a missing one gives 0.
  const auto fn = entry<Fn>(name);
  return control(name, nlohmann::json::object(), [&] { return fn != nullptr ? fn() : 0; });
}

}  // namespace

// extern "C" keeps the plain names that a lookup by name needs, and the attribute exports them
// even in a build that hides symbols by default.
#define KV_EXPORT extern "C" __attribute__((visibility("default")))

// Serial modules.

KV_EXPORT int32_t OpenRS232(const char* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  const auto fn = entry<KvOpenRS232Fn>("OpenRS232");
  // The replay module builds its arguments under these same names, so a name changed here must
  // change there too.
  return control(
      "OpenRS232",
      {{"port", textOf(port)}, {"baud", baud}, {"parity", parity}, {"dataBits", dataBits}, {"stopBits", stopBits}},
      [&] { return fn != nullptr ? fn(port, baud, parity, dataBits, stopBits) : 0; });
}

KV_EXPORT int32_t WriteRS232(const char* text) {
  const auto fn = entry<KvWriteRS232Fn>("WriteRS232");
  return sending("WriteRS232", text, [&] { return fn != nullptr ? fn(text) : 0; });
}

KV_EXPORT int32_t ReadRS232(char* buffer, int32_t count, char endChar, uint16_t timeoutMs) {
  const auto fn = entry<KvReadRS232Fn>("ReadRS232");
  // The end character goes through unsigned char so that it is recorded as 0 to 255: 0xFF becomes
  // 255 even where char is signed.
  return receiving(
      "ReadRS232", {{"count", count}, {"end", static_cast<unsigned char>(endChar)}, {"timeout", timeoutMs}},
      [&] { return fn != nullptr ? fn(buffer, count, endChar, timeoutMs) : 0; },
      [&](std::int32_t result) {
        // Bytes are taken from the buffer just for a result of 1. The bounded strnlen stops at
        // KV_READ_MAX_CHARS if no terminator comes first, and the terminator itself is not
        // recorded.
        if (result != 1 || buffer == nullptr) return std::span<const std::uint8_t>();
        return bytesOf(buffer, ::strnlen(buffer, KV_READ_MAX_CHARS));
      });
}

KV_EXPORT int32_t ClearDtr(void) { return line<KvLineFn>("ClearDtr"); }
KV_EXPORT int32_t SetDtr(void) { return line<KvLineFn>("SetDtr"); }
KV_EXPORT int32_t ClearRts(void) { return line<KvLineFn>("ClearRts"); }
KV_EXPORT int32_t SetRts(void) { return line<KvLineFn>("SetRts"); }

KV_EXPORT int32_t LastErrorRS232(char* buffer, int32_t size) {
  const auto fn = entry<KvLastErrorRS232Fn>("LastErrorRS232");
  return receiving(
      "LastErrorRS232", {{"size", size}},
      [&] {
        if (fn != nullptr) return fn(buffer, size);
        // Leaves the caller a valid empty text, which the function below then reads as no bytes.
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
      },
      [&](std::int32_t) {
        // The result is not looked at: whatever text stands in the buffer is recorded.
        if (buffer == nullptr || size <= 0) return std::span<const std::uint8_t>();
        return bytesOf(buffer, ::strnlen(buffer, static_cast<std::size_t>(size)));
      });
}

KV_EXPORT int32_t Close(void) { return line<KvLineFn>("Close"); }

// USB DFU modules.

KV_EXPORT int32_t OpenUSB(int32_t vendorId, int32_t productId) {
  const auto fn = entry<KvOpenUSBFn>("OpenUSB");
  return control("OpenUSB", {{"vendor", vendorId}, {"product", productId}},
                 [&] { return fn != nullptr ? fn(vendorId, productId) : 0; });
}

KV_EXPORT int32_t WriteUSB(const char* text) {
  const auto fn = entry<KvWriteUSBFn>("WriteUSB");
  return sending("WriteUSB", text, [&] { return fn != nullptr ? fn(text) : 0; });
}

KV_EXPORT int32_t ReadUSB(uint8_t* buffer, int32_t length, int32_t timeoutMs) {
  const auto fn = entry<KvReadUSBFn>("ReadUSB");
  // The result counts bytes here, so a missing function gives -1, which cannot be taken for a read
  // of nothing.
  return receiving(
      "ReadUSB", {{"length", length}, {"timeout", timeoutMs}},
      [&] { return fn != nullptr ? fn(buffer, length, timeoutMs) : -1; },
      [&](std::int32_t result) {
        if (result <= 0 || buffer == nullptr) return std::span<const std::uint8_t>();
        // Never more than the caller's buffer holds: a result of 64 with a length of 32 records 32
        // bytes.
        return bytesOf(buffer, static_cast<std::size_t>(std::min(result, length)));
      });
}

KV_EXPORT int32_t DfuGetStatus(uint8_t* record) {
  const auto fn = entry<KvDfuGetStatusFn>("DfuGetStatus");
  return receiving(
      "DfuGetStatus", nlohmann::json::object(), [&] { return fn != nullptr ? fn(record) : -1; },
      [&](std::int32_t result) {
        if (result <= 0 || record == nullptr) return std::span<const std::uint8_t>();
        // The function is given no buffer size, so the record is capped at 6 bytes, the same room
        // the replay module gives it.
        return bytesOf(record, static_cast<std::size_t>(std::min(result, 6)));
      });
}

KV_EXPORT int32_t DfuClearStatus(void) { return line<KvLineFn>("DfuClearStatus"); }

KV_EXPORT int32_t DfuGetState(uint8_t* state) {
  const auto fn = entry<KvDfuGetStateFn>("DfuGetState");
  return receiving(
      "DfuGetState", nlohmann::json::object(), [&] { return fn != nullptr ? fn(state) : -1; },
      [&](std::int32_t result) {
        if (result <= 0 || state == nullptr) return std::span<const std::uint8_t>();
        // One byte for any positive result, as the replay module also offers room for one.
        return bytesOf(state, 1);
      });
}

// CAN modules.

KV_EXPORT int32_t OpenCAN(int32_t a, int32_t zero1, int32_t b, int32_t zero2, int32_t c) {
  const auto fn = entry<KvOpenCANFn>("OpenCAN");
  return control("OpenCAN", {{"a", a}, {"zero1", zero1}, {"b", b}, {"zero2", zero2}, {"c", c}},
                 [&] { return fn != nullptr ? fn(a, zero1, b, zero2, c) : 0; });
}

KV_EXPORT int32_t WriteCAN(const char* text) {
  const auto fn = entry<KvWriteCANFn>("WriteCAN");
  return sending("WriteCAN", text, [&] { return fn != nullptr ? fn(text) : 0; });
}

KV_EXPORT int32_t ReadCAN(KvCanMessage* message, int32_t timeoutMs) {
  const auto fn = entry<KvReadCANFn>("ReadCAN");
  return receiving(
      "ReadCAN", {{"timeout", timeoutMs}}, [&] { return fn != nullptr ? fn(message, timeoutMs) : 0; },
      [&](std::int32_t result) {
        if (result != 1 || message == nullptr) return std::span<const std::uint8_t>();
        // The struct is recorded as it lies in memory and replay copies it back the same way, so a
        // changed KvCanMessage layout no longer fits older recordings.
        return bytesOf(message, sizeof(KvCanMessage));
      });
}

KV_EXPORT int32_t UpdateRxFilter(int32_t value) {
  const auto fn = entry<KvUpdateRxFilterFn>("UpdateRxFilter");
  return control("UpdateRxFilter", {{"value", value}}, [&] { return fn != nullptr ? fn(value) : 0; });
}

// The real module stays loaded after a close; the Recorder's destructor unloads it, so a later
// OpenCAN reaches the same instance.
KV_EXPORT int32_t CloseCAN(void) { return line<KvLineFn>("CloseCAN"); }
