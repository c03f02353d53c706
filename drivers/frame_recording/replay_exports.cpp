// libKvFramesReplay.so: loaded by the engine in place of a driver module
// (kvisp replay puts its directory first on the driver search path), it
// answers every call from a frame recording instead of a device
// (replay_script.h). At the first call that differs from the recording it
// says what was expected and what came, on standard error and in the report
// kvisp reads, and that call and every later one fail. When the module goes,
// the report also says what of the recording no call asked for.
//
// Set by kvisp: KVISP_REPLAY_FRAMES (the recording), KVISP_REPLAY_REPORT
// (the file the verdict goes to).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "call_record.h"
#include "driver_abi.h"
#include "module_files.h"
#include "replay_script.h"

namespace {

using kv::frames::CallRecord;
using kv::frames::ReplayScript;

// A recording a person sends stays well below this.
constexpr std::size_t kMaxRecording = 256U << 20;

class Replayer {
 public:
  static Replayer& get() {
    static Replayer replayer;
    return replayer;
  }
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  std::optional<ReplayScript::Answer> take(const CallRecord& came, std::size_t room) {
    std::lock_guard lock(mutex_);
    if (!script_) return std::nullopt;
    auto answer = script_->take(came, room);
    if (!answer) report(script_->failure());
    return answer;
  }

 private:
  Replayer() {
    const char* file = std::getenv("KVISP_REPLAY_FRAMES");
    std::string why;
    const auto text = file != nullptr ? kv::frames::readWholeFile(file, kMaxRecording, why) : std::nullopt;
    if (!text) {
      report(std::string("the recording ") + (file != nullptr ? file : "(none)") + " cannot be read: " + why);
      return;
    }
    script_ = ReplayScript::fromText(*text, why);
    if (!script_) report(std::string("the recording ") + file + " is damaged: " + why);
  }
  ~Replayer() {
    if (script_ && script_->failure().empty()) {
      const std::string left = script_->leftOver();
      if (!left.empty()) write(left);
    }
  }

  // Once: the first failure is the one that counts.
  void report(const std::string& message) {
    if (reported_) return;
    reported_ = true;
    std::fprintf(stderr, "kvisp replay: %s\n", message.c_str());
    write(message);
  }
  static void write(const std::string& message) {
    const char* path = std::getenv("KVISP_REPLAY_REPORT");
    if (path == nullptr) return;
    std::ofstream out(path, std::ios::app);
    out << message << "\n";
  }

  std::mutex mutex_;
  std::optional<ReplayScript> script_;
  bool reported_ = false;
};

CallRecord came(const char* name, nlohmann::json in = nlohmann::json::object()) {
  CallRecord call;
  call.call = name;
  call.in = std::move(in);
  return call;
}

CallRecord sent(const char* name, const char* text) {
  CallRecord call = came(name);
  call.direction = kv::frames::kSent;
  if (text != nullptr) call.bytes.assign(text, text + std::strlen(text));
  return call;
}

// The recorded result of a call that receives nothing, or `failure`.
std::int32_t answered(const CallRecord& call, std::int32_t failure) {
  const auto answer = Replayer::get().take(call, 0);
  return answer ? answer->result : failure;
}

// The recorded bytes copied to `out` (which holds `room`), and the result.
std::int32_t answeredInto(const CallRecord& call, std::uint8_t* out, std::size_t room, std::int32_t failure) {
  const auto answer = Replayer::get().take(call, out != nullptr ? room : 0);
  if (!answer) return failure;
  std::copy(answer->bytes.begin(), answer->bytes.end(), out);
  return answer->result;
}

// A text answer: the bytes and their terminator.
std::int32_t answeredText(const CallRecord& call, char* out, std::size_t room, std::int32_t failure) {
  if (out != nullptr && room > 0) out[0] = '\0';
  const auto answer = Replayer::get().take(call, out != nullptr && room > 0 ? room - 1 : 0);
  if (!answer) return failure;
  if (out != nullptr && room > 0) {
    std::copy(answer->bytes.begin(), answer->bytes.end(), out);
    out[answer->bytes.size()] = '\0';
  }
  return answer->result;
}

}  // namespace

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

// Serial modules.

KV_EXPORT int32_t OpenRS232(const char* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  return answered(came("OpenRS232", {{"port", port != nullptr ? port : ""},
                                     {"baud", baud},
                                     {"parity", parity},
                                     {"dataBits", dataBits},
                                     {"stopBits", stopBits}}),
                  0);
}

KV_EXPORT int32_t WriteRS232(const char* text) { return answered(sent("WriteRS232", text), 0); }

KV_EXPORT int32_t ReadRS232(char* buffer, int32_t count, char endChar, uint16_t timeoutMs) {
  CallRecord call =
      came("ReadRS232", {{"count", count}, {"end", static_cast<unsigned char>(endChar)}, {"timeout", timeoutMs}});
  call.direction = kv::frames::kReceived;
  return answeredText(call, buffer, KV_READ_BUFFER_SIZE, 0);
}

KV_EXPORT int32_t ClearDtr(void) { return answered(came("ClearDtr"), 0); }
KV_EXPORT int32_t SetDtr(void) { return answered(came("SetDtr"), 0); }
KV_EXPORT int32_t ClearRts(void) { return answered(came("ClearRts"), 0); }
KV_EXPORT int32_t SetRts(void) { return answered(came("SetRts"), 0); }

KV_EXPORT int32_t LastErrorRS232(char* buffer, int32_t size) {
  CallRecord call = came("LastErrorRS232", {{"size", size}});
  call.direction = kv::frames::kReceived;
  return answeredText(call, buffer, size > 0 ? static_cast<std::size_t>(size) : 0, 0);
}

KV_EXPORT int32_t Close(void) { return answered(came("Close"), 1); }

// USB DFU modules.

KV_EXPORT int32_t OpenUSB(int32_t vendorId, int32_t productId) {
  return answered(came("OpenUSB", {{"vendor", vendorId}, {"product", productId}}), 0);
}

KV_EXPORT int32_t WriteUSB(const char* text) { return answered(sent("WriteUSB", text), 0); }

KV_EXPORT int32_t ReadUSB(uint8_t* buffer, int32_t length, int32_t timeoutMs) {
  CallRecord call = came("ReadUSB", {{"length", length}, {"timeout", timeoutMs}});
  call.direction = kv::frames::kReceived;
  return answeredInto(call, buffer, length > 0 ? static_cast<std::size_t>(length) : 0, -1);
}

KV_EXPORT int32_t DfuGetStatus(uint8_t* record) {
  CallRecord call = came("DfuGetStatus");
  call.direction = kv::frames::kReceived;
  return answeredInto(call, record, 6, -1);
}

KV_EXPORT int32_t DfuClearStatus(void) { return answered(came("DfuClearStatus"), 0); }

KV_EXPORT int32_t DfuGetState(uint8_t* state) {
  CallRecord call = came("DfuGetState");
  call.direction = kv::frames::kReceived;
  return answeredInto(call, state, 1, -1);
}

// CAN modules.

KV_EXPORT int32_t OpenCAN(int32_t a, int32_t zero1, int32_t b, int32_t zero2, int32_t c) {
  return answered(came("OpenCAN", {{"a", a}, {"zero1", zero1}, {"b", b}, {"zero2", zero2}, {"c", c}}), 0);
}

KV_EXPORT int32_t WriteCAN(const char* text) { return answered(sent("WriteCAN", text), 0); }

KV_EXPORT int32_t ReadCAN(KvCanMessage* message, int32_t timeoutMs) {
  CallRecord call = came("ReadCAN", {{"timeout", timeoutMs}});
  call.direction = kv::frames::kReceived;
  return answeredInto(call, reinterpret_cast<std::uint8_t*>(message), message != nullptr ? sizeof(KvCanMessage) : 0, 0);
}

// No device behind: the engine skips the waits it gives one.
KV_EXPORT int32_t KvAnswersAtOnce(void) { return 1; }

KV_EXPORT int32_t UpdateRxFilter(int32_t value) { return answered(came("UpdateRxFilter", {{"value", value}}), 0); }

KV_EXPORT int32_t CloseCAN(void) { return answered(came("CloseCAN"), 1); }
