// Operations on the target's configuration and identification bytes, the
// image's bytes, the start of the application and the on-chip-debug
// programmer.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "command.h"
#include "failure.h"
#include "kvjniisp.h"
#include "memories.h"
#include "register_codes.h"
#include "session.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

// The special bytes by the engine's index.
constexpr std::array<std::string_view, 20> kSpecialBytes = {"bootloader_version",
                                                            "software_boot_vector",
                                                            "software_security_byte",
                                                            "boot_status_byte",
                                                            "hardware_byte",
                                                            "extra_byte",
                                                            "device_boot_id1",
                                                            "device_boot_id2",
                                                            "device_manuf_id",
                                                            "device_id1",
                                                            "device_id2",
                                                            "device_id3",
                                                            "btc_1",
                                                            "btc_2",
                                                            "btc_3",
                                                            "nnb",
                                                            "cris",
                                                            "p1_conf",
                                                            "p3_conf",
                                                            "p4_conf"};
// The bytes that can be written.
constexpr std::array<int, 13> kWritable = {1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 18, 19};

std::string normalised(std::string_view text) {
  std::string name(text);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return c == '-' ? '_' : static_cast<char>(std::tolower(c)); });
  return name;
}

std::string byteNames(bool writableOnly) {
  std::string names;
  for (std::size_t i = 0; i < kSpecialBytes.size(); ++i) {
    if (writableOnly && std::find(kWritable.begin(), kWritable.end(), static_cast<int>(i)) == kWritable.end()) continue;
    if (!names.empty()) names += ", ";
    names += kSpecialBytes[i];
  }
  return names;
}

int specialByteIndex(const std::string& name, bool write) {
  const std::string wanted = normalised(name);
  for (std::size_t i = 0; i < kSpecialBytes.size(); ++i) {
    if (kSpecialBytes[i] != wanted) continue;
    const auto index = static_cast<int>(i);
    if (write && std::find(kWritable.begin(), kWritable.end(), index) == kWritable.end()) {
      usageError("the byte " + name + " cannot be written", "kvisp writes " + byteNames(true));
    }
    return index;
  }
  usageError("unknown byte \"" + name + "\"", "kvisp knows " + byteNames(write));
}

// A number as a user writes it: decimal, or hexadecimal after "0x".
std::optional<std::uint64_t> parseNumber(const std::string& text, int base = 0) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

std::uint32_t address(const std::string& text, std::string_view what) {
  const auto value = parseNumber(text);
  if (!value || *value > 0xFFFFFFFFULL) usageError("the " + std::string(what) + " \"" + text + "\" is no address");
  return static_cast<std::uint32_t>(*value);
}

// A byte value: hexadecimal, with or without "0x".
std::uint8_t byteValue(const std::string& text) {
  const auto value = parseNumber(text, 16);
  if (!value || *value > 0xFF) usageError("the value \"" + text + "\" is no byte", "give two hexadecimal digits: FC");
  return static_cast<std::uint8_t>(*value);
}

std::string hexAddress(std::uint32_t value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%04X", value);
  return text.data();
}

void printResult(std::string_view label, std::string_view value) {
  std::printf("%.*s: %.*s\n", static_cast<int>(label.size()), label.data(), static_cast<int>(value.size()),
              value.data());
  std::fflush(stdout);
}

void signature(Session& s, const Args& /*args*/) {
  s.connect();
  const auto since = Clock::now();
  if (ispReadSignatureBytes() != 1) stepFailed(Step::target, "reading the signature");
  std::string value = ispGetLastResult();
  while (!value.empty() && value.back() == ' ') value.pop_back();
  s.stepDone("signature", since);
  printResult("signature", value);
}

void readByte(Session& s, const Args& args) {
  const int index = specialByteIndex(args[0], false);
  s.connect();
  const auto since = Clock::now();
  if (ispReadSpecialByte(index) != 1) stepFailed(Step::target, "reading " + args[0]);
  const std::string value = ispGetLastResult();
  s.stepDone("read-byte", since);
  printResult(kSpecialBytes[static_cast<std::size_t>(index)], value);
}

void writeByte(Session& s, const Args& args) {
  const auto equals = args[0].find('=');
  if (equals == std::string::npos) usageError("write-byte takes NAME=VALUE", "for example software_boot_vector=FC");
  const std::string name = args[0].substr(0, equals);
  const int index = specialByteIndex(name, true);
  const std::uint8_t value = byteValue(args[0].substr(equals + 1));
  s.connect();
  const auto since = Clock::now();
  if (ispWriteSpecialByte(index, value) != 1) stepFailed(Step::target, "writing " + name);
  s.stepDone("write-byte", since, args[0]);
}

void fuse(Session& s, const Args& args) {
  const std::string name = normalised(args[0]);
  int number = 0;
  if (name == "x2" || name == "x2_fuse") number = 2;
  if (name == "bljb" || name == "bljb_fuse") number = 1;
  if (number == 0) usageError("unknown fuse \"" + args[0] + "\"", "kvisp switches x2 and bljb");
  const std::string state = normalised(args[1]);
  if (state != "on" && state != "off") usageError("a fuse is switched on or off, not \"" + args[1] + "\"");
  s.connect();
  const auto since = Clock::now();
  const int done = state == "on" ? ispEnableFuseBit(number) : ispDisableFuseBit(number);
  if (done != 1) stepFailed(Step::target, "switching the fuse " + args[0] + " " + state);
  s.stepDone("fuse", since, std::string(number == 2 ? "x2" : "bljb") + " " + state);
  printResult("hardware byte", ispGetLastResult());
}

void fill(Session& s, const Args& args) {
  const std::uint32_t low = address(args[0], "low address");
  const std::uint32_t high = address(args[1], "high address");
  byteValue(args[2]);
  s.selectMemory();
  const auto since = Clock::now();
  if (ispFillBufferAddrRange(low, high, args[2].c_str()) != 1) stepFailed(Step::fill, "filling the image");
  s.stepDone("fill", since);
}

// The bytes ispSerialize writes for a number of `digits` digits.
std::uint32_t serialBytes(std::uint64_t value, int radix, const std::string& format) {
  std::uint32_t digits = 1;
  for (std::uint64_t v = value; v >= static_cast<std::uint64_t>(radix); v /= static_cast<std::uint64_t>(radix)) {
    ++digits;
  }
  if (format == "number") return (digits + 1) / 2;
  if (format == "ascii") return digits;
  return 2 * digits;
}

// A number from the run's pool: programmed, then verified, because the
// door answers 1 even where programming failed, and only a verified device
// spends its number.
void serializeFromPool(Session& s, const Args& args) {
  if (!args[0].empty() || !args[1].empty() || !args[2].empty() || !args[3].empty()) {
    usageError("serialize takes its number, address, radix and format from the pool of --serial-from",
               "give either ADDR NUMBER or --serial-from STORE --serial-pool NAME");
  }
  const auto memory = memoryIndex(s.options().memory);
  s.connect();
  const DrawnSerial serial = s.serials->draw();
  const auto since = Clock::now();
  if (ispSerialize(*memory, static_cast<int>(serial.address), serial.value, static_cast<unsigned char>(serial.radix),
                   serial.format.c_str()) != 1) {
    stepFailed(Step::serialize, "writing the serial number " + serial.text);
  }
  // Programming's closing steps may leave another memory selected on the target.
  if (ispSelectMemory(*memory) != 1) stepFailed(Step::target, "selecting the memory " + s.options().memory);
  s.memorySelected = true;
  const std::uint32_t last =
      serial.address + serialBytes(static_cast<std::uint64_t>(serial.value), serial.radix, serial.format) - 1;
  if (ispVerifyDevice(static_cast<int>(serial.address), static_cast<int>(last)) != 1) {
    stepFailed(Step::verify, "verifying the serial number " + serial.text);
  }
  s.stepDone("serialize", since, serial.text);
}

void serialize(Session& s, const Args& args) {
  if (s.serials != nullptr) return serializeFromPool(s, args);
  if (args[0].empty() || args[1].empty()) {
    usageError("serialize needs ADDR and NUMBER", "or a pool: --serial-from STORE --serial-pool NAME");
  }
  const std::uint32_t at = address(args[0], "address");
  const int radix = args[2].empty() ? 10 : std::stoi(args[2]);
  const auto number = parseNumber(args[1], radix);
  if (!number || *number > 0x7FFFFFFFFFFFFFFFULL) {
    usageError("the serial number \"" + args[1] + "\" is no " + (radix == 16 ? "hexadecimal" : "decimal") +
               " number below 2^63");
  }
  const std::string format = args[3].empty() ? "number" : args[3];
  const auto memory = memoryIndex(s.options().memory);
  s.connect();
  const auto since = Clock::now();
  if (ispSerialize(*memory, static_cast<int>(at), static_cast<std::int64_t>(*number), static_cast<unsigned char>(radix),
                   format.c_str()) != 1) {
    const bool outside = ispGetLastError() == kAddressOutOfRange;
    stepFailed(
        Step::serialize, "writing the serial number",
        outside ? "the serial number's bytes from " + args[0] + " on must lie inside the memory " + s.options().memory
                : std::string());
  }
  s.memorySelected = true;
  s.stepDone("serialize", since, args[1]);
}

void start(Session& s, const Args& args) {
  const bool reset = args[1] == "1";
  const std::uint32_t at = args[0].empty() ? 0 : address(args[0], "start address");
  if (!reset && at > 0xFFFF) usageError("the start address " + args[0] + " does not fit four hexadecimal digits");
  s.connect();
  const auto since = Clock::now();
  if (ispEnterAppliMode(reset ? 1 : 0, static_cast<int>(at)) != 1) stepFailed(Step::target, "starting the application");
  s.stepDone("start", since, reset ? "the application, with a reset" : "the application at " + hexAddress(at));
}

void ocd(Session& s, const Args& args) {
  const std::string action = normalised(args[0]);
  if (action != "init" && action != "start" && action != "exit") {
    usageError("unknown ocd action \"" + args[0] + "\"", "ocd takes init, start or exit");
  }
  if ((action == "init" || action == "start") && args[1].empty()) usageError("ocd " + action + " takes a TARGET");
  s.openLine();
  const auto since = Clock::now();
  if (action == "init") {
    if (ispInitOcd(args[1].c_str()) != 1) stepFailed(Step::debugProgrammer, "checking the debug programmer");
  } else if (action == "start") {
    // Failures are reported by the programmer's own messages.
    ispStartOcdProgrammer(args[1].c_str());
  } else {
    if (ispExitOcdProgrammer() != 1) stepFailed(Step::debugProgrammer, "leaving the debug programmer");
  }
  s.stepDone("ocd " + action, since, args[1]);
}

}  // namespace

std::vector<Command> configurationCommands() {
  const CommandArgument name{"NAME", "The byte: " + byteNames(false)};
  return {
      {"signature", "Read the four identification bytes of the target", {}, signature},
      {"read-byte", "Read a configuration byte", {name}, readByte},
      {"write-byte",
       "Write a configuration byte",
       {{"NAME=VALUE", "The byte (" + byteNames(true) + ") and its value in hexadecimal"}},
       writeByte},
      {"fuse", "Switch the X2 or BLJB fuse on or off", {{"NAME", "x2 or bljb"}, {"STATE", "on or off"}}, fuse},
      {"fill",
       "Fill a range of the image of the memory (-m) with a byte",
       {{"LOW", "First offset"}, {"HIGH", "Last offset"}, {"VALUE", "The byte, in hexadecimal"}},
       fill},
      {"serialize",
       "Write a serial number into the image of the memory (-m) and program it",
       {{"ADDR", "Offset of the first byte (none with --serial-from)", false},
        {"NUMBER", "The serial number, in the radix (none with --serial-from: the pool's next)", false}},
       serialize,
       {{"--radix", "10 (the default) or 16", false, {"10", "16"}},
        {"--format",
         "number (two digits a byte, the default), ascii or wide (UTF-16)",
         false,
         {"number", "ascii", "wide"}}}},
      {"start",
       "Start the application: at ADDR (default 0), or with a reset",
       {{"ADDR", "Start address, up to 0xFFFF", false}},
       start,
       {{"--reset", "Start through a reset of the target", true, {}}}},
      {"ocd",
       "Drive the on-chip-debug programmer on the line: init, start or exit",
       {{"ACTION", "init (check it answers), start (connect and run the target) or exit"},
        {"TARGET", "R51, C51, M51, LINK or LP", false}},
       ocd},
  };
}

}  // namespace kvisp
