/*
 * Turns a finished record into its export forms, a JSON object or a CSV row, and computes the file
 * hash a record can carry. csvRow() lays out the fields in the order csvColumns() names them,
 * flattens the steps with stepsText() and passes each field through csvField(). The functions
 * share no changing state, so they can be called in any order. A column added to one of the two
 * CSV lists must be added at the same place in the other.
 */
#include "production/record.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace kvisp::production {

Json recordToJson(const Record& r) {
  Json steps = Json::array();
  for (const auto& s : r.steps) steps.push_back({{"step", s.name}, {"result", s.result}, {"seconds", s.seconds}});
  // The serial starts as null, so the key is present in each object, and is replaced below when a
  // number was written. A serial of 0 is thus distinct from none.
  Json j{{"id", r.id},
         {"time", isoTime(r.time)},
         {"station", r.station},
         {"port", r.port},
         {"part", r.part},
         {"hardware", r.hardware},
         {"image_sha256", r.imageSha256},
         {"signature", r.signature},
         {"serial_pool", r.serialPool},
         {"serial", nullptr},
         {"serial_text", r.serialText},
         {"steps", steps},
         {"result", r.result},
         {"status", r.status},
         {"code", r.failure.code},
         {"message", r.failure.message},
         {"detail", r.failure.detail},
         {"seconds", r.seconds},
         {"kvisp", r.kvispVersion}};
  if (r.serial) j["serial"] = *r.serial;
  return j;
}

const std::vector<std::string>& csvColumns() {
  static const std::vector<std::string> columns = {
      "id",     "time",        "station", "port",   "part",   "hardware", "image_sha256", "signature", "serial_pool",
      "serial", "serial_text", "steps",   "result", "status", "code",     "message",      "detail",    "seconds"};
  return columns;
}

// Quoting is applied where needed: a,b becomes "a,b" and 5" becomes "5""". An empty text stays
// empty, without quotes.
std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string stepsText(const std::vector<RecordStep>& steps) {
  std::string text;
  for (const auto& s : steps) {
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.2f", s.seconds);
    // The separator goes in front of each step but the first, so no steps give an empty text and
    // there is no trailing semicolon.
    if (!text.empty()) text.push_back(';');
    text += s.name + ":" + s.result + ":" + seconds.data();
  }
  return text;
}

std::string csvRow(const Record& r) {
  std::array<char, 32> seconds{};
  std::snprintf(seconds.data(), seconds.size(), "%.3f", r.seconds);
  // The 18 values match the 18 names of csvColumns() one for one. A missing serial becomes an
  // empty field here, where the JSON has null.
  const std::vector<std::string> fields = {std::to_string(r.id),
                                           isoTime(r.time),
                                           r.station,
                                           r.port,
                                           r.part,
                                           r.hardware,
                                           r.imageSha256,
                                           r.signature,
                                           r.serialPool,
                                           r.serial ? std::to_string(*r.serial) : "",
                                           r.serialText,
                                           stepsText(r.steps),
                                           r.result,
                                           std::to_string(r.status),
                                           std::to_string(r.failure.code),
                                           r.failure.message,
                                           r.failure.detail,
                                           seconds.data()};
  std::string row;
  for (const auto& f : fields) {
    // Testing the row instead of an index works because the first field, the id, is never empty.
    // Later empty fields still get their comma: 7, an empty field and x give 7,,x.
    if (!row.empty()) row.push_back(',');
    row += csvField(f);
  }
  return row;
}

std::optional<std::string> fileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::array<char, 65536> chunk{};
  while (in) {
    in.read(chunk.data(), chunk.size());
    // The last read usually comes up short and sets the stream's fail state, yet its bytes count,
    // so gcount() decides. A file of 70000 bytes is hashed as 65536 and then 4464; an empty file
    // yields the hash of no bytes, not a failure.
    if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount())) != 1) {
      return std::nullopt;
    }
  }
  // The loop ends on a read error as well as at the end of the file; this keeps the hash of a
  // partly read file from being returned.
  if (in.bad()) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    // Two digits and the terminating zero. SHA-256 gives 32 bytes, so the result has 64
    // characters.
    std::array<char, 3> byte{};
    std::snprintf(byte.data(), byte.size(), "%02x", digest[i]);
    hex += byte.data();
  }
  return hex;
}

}  // namespace kvisp::production
