// One call of a driver module as a frame recording keeps it, one JSON line:
//   {"n":7,"t":12.5,"ms":0.4,"call":"WriteRS232","dir":">>","bytes":"3A30..","result":1}
// n counts the calls from 1, t is the time of the call since the run started
// and ms how long it took (milliseconds), "in" holds the arguments by name,
// "dir" says which way the bytes went (">>" host to target, "<<" target to
// host), "bytes" are the bytes that crossed, in hexadecimal. The recording
// module writes these lines and the replay module reads them back. The first
// line of a recording is kvisp's header, a line {"probe":...} what kvisp
// found by looking at the line itself, and the line {"end":{...}} kvisp's end
// of the run: none of them is a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::frames {

struct CallRecord {
  std::uint64_t number = 0;
  double startMs = 0;
  double tookMs = 0;
  std::string call;
  nlohmann::json in = nlohmann::json::object();
  std::string direction;
  std::vector<std::uint8_t> bytes;
  std::int32_t result = 0;
  std::size_t line = 0;  // where a recording holds it, from 1 (0: not read from one)
};

inline constexpr std::string_view kSent = ">>";
inline constexpr std::string_view kReceived = "<<";

// The JSON line of a call, without its line end.
std::string lineOf(const CallRecord& record);

// What a line of a recording holds.
struct Line {
  enum class Kind { call, header, probe, end, bad } kind = Kind::bad;
  CallRecord call;    // kind call
  std::string error;  // kind bad: why
};
Line readLine(std::string_view text, std::size_t lineNumber);

std::string hexOf(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view hex);

// A call as a message names it: WriteRS232 >> ":100000..." (its bytes as
// text when they are printable, else in hexadecimal, cut after `limit`
// characters), and its arguments.
std::string describe(const CallRecord& record, std::size_t limit = 72);

}  // namespace kv::frames
