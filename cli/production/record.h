// The production record of one target: what was done to which device, where,
// with what result. One record a target and run, written whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "production/events.h"

namespace kvisp::production {

struct RecordStep {
  std::string name;    // the operation: "erase", "program", ...
  std::string result;  // "pass", "fail", "stopped"
  double seconds = 0;
};

struct Record {
  std::int64_t id = 0;           // given by the store
  SystemClock::time_point time;  // when the run started
  std::string station;
  std::string port;
  std::string part;
  std::string hardware;
  std::string imageSha256;  // hexadecimal, of the file programmed; empty when none was
  std::string signature;    // the identification bytes as read; empty where the protocol has none
  std::string serialPool;
  std::optional<std::int64_t> serial;  // the number written, when one was
  std::string serialText;              // as written into the device (its radix)
  std::vector<RecordStep> steps;
  std::string result;  // "pass", "fail", "stopped"
  int status = 0;      // kvisp's exit status
  Failure failure;
  double seconds = 0;
  std::string kvispVersion;
};

Json recordToJson(const Record& record);
// The columns of an export, in order, and one record's row.
const std::vector<std::string>& csvColumns();
std::string csvRow(const Record& record);
// A field as CSV quotes it: as it is, or in double quotes with quotes doubled
// where it holds a comma, a quote or a line break.
std::string csvField(std::string_view text);
// "erase:pass:0.12;program:pass:1.40"
std::string stepsText(const std::vector<RecordStep>& steps);

// What `kvisp records` selects; an empty field selects all.
struct RecordFilter {
  std::optional<SystemClock::time_point> since;  // at or after
  std::optional<SystemClock::time_point> until;  // before
  std::string station;
  std::string part;
  std::string result;
  std::optional<std::int64_t> serial;
};

// The SHA-256 of a file's bytes in lower-case hexadecimal; nothing when the
// file cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

}  // namespace kvisp::production
