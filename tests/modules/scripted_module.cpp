// A scripted driver module for the cases a pseudo-terminal cannot show: it
// exports the entry points of every kind, records each call with its
// arguments, and answers reads from a queue the test fills. Built under the
// hardware table's module names into test-only directories, so the engine
// finds it only through KVISP_DRIVER_PATH. Built with KV_TEST_LACKING it
// lacks one entry point of each kind.
//
// Test controls (looked up with dlsym on the loaded module):
//   KvTestTakeCalls(buf, size)  the calls since the last take, one a line;
//                               returns the length of the whole record
//   KvTestQueueRead(text)       the next read of any kind answers with it:
//                               serial the text itself; USB and DFU status
//                               hex digit pairs; CAN "ID LENGTH DATA" in hex
//   KvTestSetResult(name, v)    what the named open or write function returns
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "driver_abi.h"

namespace {

std::string& calls() {
  static std::string record;
  return record;
}

std::deque<std::string>& reads() {
  static std::deque<std::string> queue;
  return queue;
}

std::map<std::string, int32_t>& results() {
  static std::map<std::string, int32_t> table;
  return table;
}

int32_t resultOf(const char* name) {
  const auto it = results().find(name);
  return it == results().end() ? 1 : it->second;
}

void record(const std::string& line) { calls() += line + "\n"; }

bool nextRead(std::string& text) {
  if (reads().empty()) return false;
  text = reads().front();
  reads().pop_front();
  return true;
}

std::string bytesOf(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

int32_t lineCall(const char* name) {
  record(name);
  return resultOf(name);
}

}  // namespace

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT int32_t KvTestTakeCalls(char* buffer, int32_t size) {
  const std::string text = calls();
  calls().clear();
  if (buffer != nullptr && size > 0) {
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
  }
  return static_cast<int32_t>(text.size());
}

KV_EXPORT void KvTestQueueRead(const char* text) { reads().emplace_back(text); }

KV_EXPORT void KvTestSetResult(const char* name, int32_t value) { results()[name] = value; }

// Serial.
KV_EXPORT int32_t OpenRS232(const char* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  record("OpenRS232 " + std::string(port) + " " + std::to_string(baud) + " " + std::to_string(parity) + " " +
         std::to_string(dataBits) + " " + std::to_string(stopBits));
  return resultOf("OpenRS232");
}

KV_EXPORT int32_t WriteRS232(const char* text) {
  record("WriteRS232 " + std::string(text));
  return resultOf("WriteRS232");
}

KV_EXPORT int32_t ReadRS232(char* buffer, int32_t count, char endChar, uint16_t timeoutMs) {
  record("ReadRS232 " + std::to_string(count) + " " + std::to_string(static_cast<unsigned char>(endChar)) + " " +
         std::to_string(timeoutMs));
  std::string text;
  if (!nextRead(text)) return 0;
  const std::size_t n = std::min<std::size_t>(text.size(), KV_READ_MAX_CHARS);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

KV_EXPORT int32_t ClearDtr(void) { return lineCall("ClearDtr"); }
KV_EXPORT int32_t SetDtr(void) { return lineCall("SetDtr"); }
KV_EXPORT int32_t ClearRts(void) { return lineCall("ClearRts"); }
#ifndef KV_TEST_LACKING
KV_EXPORT int32_t SetRts(void) { return lineCall("SetRts"); }
#endif
KV_EXPORT int32_t Close(void) { return lineCall("Close"); }

// USB DFU.
KV_EXPORT int32_t OpenUSB(int32_t vendorId, int32_t productId) {
  record("OpenUSB " + std::to_string(vendorId) + " " + std::to_string(productId));
  return resultOf("OpenUSB");
}

KV_EXPORT int32_t WriteUSB(const char* text) {
  record("WriteUSB " + std::string(text));
  return resultOf("WriteUSB");
}

KV_EXPORT int32_t ReadUSB(uint8_t* buffer, int32_t length, int32_t timeoutMs) {
  record("ReadUSB " + std::to_string(length) + " " + std::to_string(timeoutMs));
  std::string text;
  if (!nextRead(text)) return -1;
  const std::string bytes = bytesOf(text);
  const std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(length, 0)));
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<int32_t>(n);
}

KV_EXPORT int32_t DfuGetStatus(uint8_t* status) {
  record("DfuGetStatus");
  std::string text;
  if (!nextRead(text)) return 0;
  const std::string bytes = bytesOf(text);
  const std::size_t n = std::min<std::size_t>(bytes.size(), 6);
  std::memcpy(status, bytes.data(), n);
  return static_cast<int32_t>(n);
}

KV_EXPORT int32_t DfuClearStatus(void) { return lineCall("DfuClearStatus"); }
#ifndef KV_TEST_LACKING
KV_EXPORT int32_t DfuGetState(uint8_t*) { return lineCall("DfuGetState"); }
#endif

// CAN.
KV_EXPORT int32_t OpenCAN(int32_t a, int32_t zero1, int32_t b, int32_t zero2, int32_t c) {
  record("OpenCAN " + std::to_string(a) + " " + std::to_string(zero1) + " " + std::to_string(b) + " " +
         std::to_string(zero2) + " " + std::to_string(c));
  return resultOf("OpenCAN");
}

KV_EXPORT int32_t WriteCAN(const char* text) {
  record("WriteCAN " + std::string(text));
  return resultOf("WriteCAN");
}

KV_EXPORT int32_t ReadCAN(KvCanMessage* message, int32_t timeoutMs) {
  record("ReadCAN " + std::to_string(timeoutMs));
  std::string text;
  if (!nextRead(text)) return 0;
  unsigned id = 0;
  unsigned length = 0;
  char data[64] = {};
  std::sscanf(text.c_str(), "%x %x %63s", &id, &length, data);
  *message = KvCanMessage{};
  message->id = id;
  message->length = static_cast<uint8_t>(length);
  const std::string bytes = bytesOf(data);
  std::memcpy(message->data, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof message->data));
  return 1;
}

KV_EXPORT int32_t UpdateRxFilter(int32_t value) {
  record("UpdateRxFilter " + std::to_string(value));
  return resultOf("UpdateRxFilter");
}

#ifndef KV_TEST_LACKING
KV_EXPORT int32_t CloseCAN(void) { return lineCall("CloseCAN"); }
#endif
