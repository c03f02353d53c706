/*
 * Turns a driver call into one JSON line and back again, and into a short text for messages.
 * lineOf writes the line and readLine takes it apart, with hexOf and bytesOfHex as the two
 * directions of the "bytes" encoding. readLine sorts out the lines that are no calls first, then
 * checks a call's fields one after another and stops at the first fault. No state is kept between
 * calls, and faults in a line come back in the returned Line.
 */
#include "call_record.h"

#include <algorithm>
#include <cstdio>

namespace kv::frames {

using nlohmann::json;

namespace {

// Gives -1 for a character that is no hexadecimal digit, which bytesOfHex tests for. Both letter
// cases are read, although hexOf writes capitals.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One byte outside 0x20 to 0x7E, such as a line end, is enough to show the whole run in
// hexadecimal. An empty run counts as printable and is shown as "".
bool printable(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

// The text of bytes for a message: quoted when printable, else hexadecimal.
std::string shown(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string text = printable(bytes) ? "\"" + std::string(bytes.begin(), bytes.end()) + "\"" : hexOf(bytes);
  // The limit counts the opening quote, and a cut text loses its closing one: with a limit of 72,
  // 80 printable bytes give the quote, 71 characters and "...".
  if (text.size() > limit) text = text.substr(0, limit) + "...";
  return text;
}

}  // namespace

std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view hex) {
  // An odd length is refused here so that hex[i + 1] stays in range below. An empty text is valid
  // and gives an empty vector, not nullopt.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "3A" gives 3 and 10, and 3 << 4 | 10 is 0x3A.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string lineOf(const CallRecord& record) {
  // In the order a person reads a call; the arguments' texts may hold any
  // byte, which the dump replaces where it is no UTF-8.
  const auto dump = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  // The line is put together by hand because a json object would sort its keys by name.
  std::string line = "{\"n\":" + dump(record.number) + ",\"t\":" + dump(record.startMs) +
                     ",\"ms\":" + dump(record.tookMs) + ",\"call\":" + dump(record.call);
  if (!record.in.empty()) line += ",\"in\":" + dump(record.in);
  // The direction decides, not the bytes: a read that got nothing still writes "dir" with an empty
  // "bytes", and so stays distinct from a control call.
  if (!record.direction.empty()) {
    line += ",\"dir\":" + dump(record.direction) + ",\"bytes\":\"" + hexOf(record.bytes) + "\"";
  }
  return line + ",\"result\":" + dump(record.result) + "}";
}

Line readLine(std::string_view text, std::size_t lineNumber) {
  Line out;
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception.
  const json line = json::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) {
    out.error = "not a JSON object";
    return out;
  }
  // The presence of the key settles the kind, whatever its value, and comes before the check for
  // "call".
  if (line.contains("recording")) {
    out.kind = Line::Kind::header;
    return out;
  }
  if (line.contains("probe")) {
    out.kind = Line::Kind::probe;
    return out;
  }
  if (line.contains("end")) {
    out.kind = Line::Kind::end;
    return out;
  }
  const auto call = line.find("call");
  const auto result = line.find("result");
  if (call == line.end() || !call->is_string() || result == line.end() || !result->is_number_integer()) {
    out.error = "a call needs \"call\" and an integer \"result\"";
    return out;
  }
  CallRecord& r = out.call;
  r.call = call->get<std::string>();
  // Read as 64 bits so that the range is checked before narrowing: 4294967295 is refused rather
  // than turned into -1.
  const auto value = result->get<std::int64_t>();
  if (value < INT32_MIN || value > INT32_MAX) {
    out.error = "the result does not fit 32 bits";
    return out;
  }
  r.result = static_cast<std::int32_t>(value);
  r.line = lineNumber;
  // The number and the two times are optional: when missing or of another type they keep their
  // default of 0.
  if (const auto n = line.find("n"); n != line.end() && n->is_number_unsigned()) r.number = n->get<std::uint64_t>();
  if (const auto t = line.find("t"); t != line.end() && t->is_number()) r.startMs = t->get<double>();
  if (const auto ms = line.find("ms"); ms != line.end() && ms->is_number()) r.tookMs = ms->get<double>();
  if (const auto in = line.find("in"); in != line.end()) {
    // Flat: the arguments of a call are numbers and texts.
    if (!in->is_object() || !std::all_of(in->begin(), in->end(), [](const json& v) { return v.is_primitive(); })) {
      out.error = "\"in\" is not an object of numbers and texts";
      return out;
    }
    r.in = *in;
  }
  if (const auto dir = line.find("dir"); dir != line.end()) {
    const auto bytes = line.find("bytes");
    if (!dir->is_string() || (*dir != kSent && *dir != kReceived) || bytes == line.end() || !bytes->is_string()) {
      out.error = "\"dir\" must be \">>\" or \"<<\", with its \"bytes\"";
      return out;
    }
    const auto decoded = bytesOfHex(bytes->get<std::string>());
    if (!decoded) {
      out.error = "\"bytes\" is not hexadecimal";
      return out;
    }
    r.direction = dir->get<std::string>();
    r.bytes = *decoded;
  }
  // Set last: the kind starts as bad, so the early returns above with an error need not set it,
  // even when the call is already partly filled.
  out.kind = Line::Kind::call;
  return out;
}

std::string describe(const CallRecord& record, std::size_t limit) {
  std::string text = record.call;
  if (!record.in.empty()) text += " " + record.in.dump();
  if (!record.direction.empty()) text += " " + record.direction + " " + shown(record.bytes, limit);
  return text;
}

}  // namespace kv::frames
