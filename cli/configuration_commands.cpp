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
#include "numbers.h"
#include "part_files.h"
#include "run_target.h"
#include "session.h"

namespace kvisp {

namespace {

using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

// The special bytes by the engine's index, with the command-table entries
// that read and write them (none: it cannot be written).
struct SpecialByte {
  // Spelled in lower case with underscores, the form normalised() gives a typed name; a name
  // written otherwise here would never be matched.
  std::string_view name;
  std::string_view readEntry;
  // An empty entry marks the byte as read-only: specialByteIndex refuses it for writing, and
  // byteNames(true) leaves it out of the messages and the help.
  std::string_view writeEntry;
};

// A row's position is the index handed to ispReadSpecialByte and ispWriteSpecialByte, so rows must
// not be sorted, removed or inserted in the middle. A moved row would make kvisp read or write
// another byte than the one named.
constexpr std::array<SpecialByte, 20> kSpecialBytes = {{
    {"bootloader_version", "read_boot_loader_version", ""},
    {"software_boot_vector", "read_sbv", "prog_sbv"},
    {"software_security_byte", "read_ssb", "prog_ssb"},
    {"boot_status_byte", "read_bsb", "prog_bsb"},
    {"hardware_byte", "read_hardware_byte", "prog_hardware_byte"},
    {"extra_byte", "read_eb", "prog_eb"},
    {"device_boot_id1", "read_device_boot_id_1", ""},
    {"device_boot_id2", "read_device_boot_id_2", ""},
    {"device_manuf_id", "read_manuf_id", ""},
    {"device_id1", "read_family_code_id", ""},
    {"device_id2", "read_device_name_id", ""},
    {"device_id3", "read_device_rev_id", ""},
    {"btc_1", "read_btc1", "prog_btc1"},
    {"btc_2", "read_btc2", "prog_btc2"},
    {"btc_3", "read_btc3", "prog_btc3"},
    {"nnb", "read_nnb", "prog_nnb"},
    {"cris", "read_cris", "prog_cris"},
    {"p1_conf", "read_p1cf", "prog_p1cf"},
    {"p3_conf", "read_p3cf", "prog_p3cf"},
    {"p4_conf", "read_p4cf", "prog_p4cf"},
}};
// Positions in kSpecialBytes, counted from 0; they select the writes that writeByteWarning has
// confirmed, so they must follow the table if its order changes.
constexpr int kSoftwareSecurityByte = 2;
constexpr int kHardwareByte = 4;
constexpr std::uint8_t kBljbBit = 0x40;  // of the hardware byte: set, the boot loader no longer runs after a reset

// The four identification bytes, in the order the engine reads them.
constexpr std::array<std::string_view, 4> kSignatureEntries = {"read_manuf_id", "read_family_code_id",
                                                               "read_device_name_id", "read_device_rev_id"};

constexpr std::array<std::string_view, 5> kOcdTargets = {"R51", "C51", "M51", "LINK", "LP"};

// Lets names be typed in either case and with dashes: "Software-Boot-Vector" becomes
// "software_boot_vector". The lambda takes an unsigned char because tolower is undefined for
// negative char values.
std::string normalised(std::string_view text) {
  std::string name(text);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return c == '-' ? '_' : static_cast<char>(std::tolower(c)); });
  return name;
}

// Builds its list from kSpecialBytes, so that the error hints and the help follow the table
// without a second list to maintain.
std::string byteNames(bool writableOnly) {
  std::string names;
  for (const auto& b : kSpecialBytes) {
    if (writableOnly && b.writeEntry.empty()) continue;
    if (!names.empty()) names += ", ";
    names += b.name;
  }
  return names;
}

// Searches by normalised name, while messages keep the user's spelling. With write set, a
// read-only byte such as device_id1 gets its own message instead of "unknown byte". usageError
// does not return, which is why nothing follows the last call.
int specialByteIndex(const std::string& name, bool write) {
  const std::string wanted = normalised(name);
  for (std::size_t i = 0; i < kSpecialBytes.size(); ++i) {
    if (kSpecialBytes[i].name != wanted) continue;
    if (write && kSpecialBytes[i].writeEntry.empty()) {
      usageError("the byte " + name + " cannot be written", "kvisp writes " + byteNames(true));
    }
    return static_cast<int>(i);
  }
  usageError("unknown byte \"" + name + "\"", "kvisp knows " + byteNames(write));
}

// A number in a radix, for the serial number.
std::optional<std::uint64_t> parseNumber(const std::string& text, int base) {
  // strtoull accepts a leading minus and wraps the value, "-1" becoming 2^64-1, so a text that
  // begins with a sign is turned down first.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success; a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, base);
  // Refuses an overflow, a text without digits, and trailing characters: "12x" stops at the x and
  // gives nothing, rather than 12.
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// Checks the notation only. Whether the address fits the memory, or the four digits of a start
// address, is up to the caller.
std::uint32_t address(const std::string& text, std::string_view what) {
  const auto value = hexNumber(text);
  if (!value) {
    usageError("the " + std::string(what) + " \"" + text + "\" is no address",
               "addresses and values are hexadecimal, bare or after 0x: 1F00, 0x1F00");
  }
  return *value;
}

// The whole number is parsed before it is narrowed, so 100 is refused instead of being cut to 00.
std::uint8_t byteValue(const std::string& text) {
  const auto value = hexNumber(text);
  if (!value || *value > 0xFF) usageError("the value \"" + text + "\" is no byte", "give two hexadecimal digits: FC");
  return static_cast<std::uint8_t>(*value);
}

// A string_view need not end in a null character, hence the explicit lengths. The flush brings the
// result out at once even when standard output is a pipe.
void printResult(std::string_view label, std::string_view value) {
  std::printf("%.*s: %.*s\n", static_cast<int>(label.size()), label.data(), static_cast<int>(value.size()),
              value.data());
  std::fflush(stdout);
}

// Follows the convention of the lacks functions: an empty string means the part's protocol has
// what the command needs, any other text names what it does not have.
std::string missingOf(const ProtocolFile& protocol, std::string_view entry) {
  return protocol.has(entry) ? std::string() : std::string(entry);
}

// The clock starts after connect(), so the reported time covers the reading alone. The same order
// is kept by the other operations that talk to the target.
void signature(Session& s, const Args& /*args*/) {
  s.connect();
  const auto since = Clock::now();
  if (ispReadSignatureBytes() != 1) stepFailed(Step::target, "reading the signature");
  std::string value = ispGetLastResult();
  while (!value.empty() && value.back() == ' ') value.pop_back();
  s.stepDone("signature", since);
  printResult("signature", value);
}

// Asks for all four entries, since signature reads the bytes in one engine call; the first one
// absent is reported.
std::string lacksSignature(const ProtocolFile& protocol, const Args& /*args*/) {
  for (const auto entry : kSignatureEntries) {
    if (!protocol.has(entry)) return std::string(entry);
  }
  return {};
}

// The name is resolved before connect(), so that a misspelt byte ends the command without the
// target being contacted. The result is printed under the table's name, not the user's spelling.
void readByte(Session& s, const Args& args) {
  const int index = specialByteIndex(args[0], false);
  s.connect();
  const auto since = Clock::now();
  if (ispReadSpecialByte(index) != 1) stepFailed(Step::target, "reading " + args[0]);
  const std::string value = ispGetLastResult();
  s.stepDone("read-byte", since);
  printResult(kSpecialBytes[static_cast<std::size_t>(index)].name, value);
}

// Called for its error only: specialByteIndex throws on an unknown name, and the index is dropped
// because readByte looks it up again.
void checkReadByte(const RunTarget& /*target*/, const Args& args) { specialByteIndex(args[0], false); }

// Without a byte named: whether it has any.
std::string lacksReadByte(const ProtocolFile& protocol, const Args& args) {
  if (args.empty() || args[0].empty()) {
    // One readable byte is enough for the command to count as supported in general; a particular
    // byte is judged below, once it is named.
    const bool any = std::any_of(kSpecialBytes.begin(), kSpecialBytes.end(),
                                 [&](const SpecialByte& b) { return protocol.has(b.readEntry); });
    return any ? "" : "read entry of any byte";
  }
  return missingOf(protocol, kSpecialBytes[static_cast<std::size_t>(specialByteIndex(args[0], false))].readEntry);
}

struct ByteWrite {
  std::string name;
  int index;
  std::uint8_t value;
};

// Shared by the check, the warning and the write itself, so that the three read the text alike.
// "software_boot_vector=FC" gives index 1 and value 0xFC. The split is at the first equals sign,
// and a read-only byte is refused here, before its value is looked at.
ByteWrite byteWrite(const std::string& text) {
  const auto equals = text.find('=');
  if (equals == std::string::npos) usageError("write-byte takes NAME=VALUE", "for example software_boot_vector=FC");
  std::string name = text.substr(0, equals);
  const int index = specialByteIndex(name, true);
  // The index is computed on its own line above because specialByteIndex needs the name before it
  // is moved into the result.
  return {std::move(name), index, byteValue(text.substr(equals + 1))};
}

// Parses the text again rather than relying on checkWriteByte having kept anything: the check and
// the run share no state.
void writeByte(Session& s, const Args& args) {
  const ByteWrite w = byteWrite(args[0]);
  s.connect();
  const auto since = Clock::now();
  if (ispWriteSpecialByte(w.index, w.value) != 1) stepFailed(Step::target, "writing " + w.name);
  s.stepDone("write-byte", since, args[0]);
}

void checkWriteByte(const RunTarget& /*target*/, const Args& args) { byteWrite(args[0]); }

std::string lacksWriteByte(const ProtocolFile& protocol, const Args& args) {
  if (args.empty() || args[0].empty()) {
    const bool any = std::any_of(kSpecialBytes.begin(), kSpecialBytes.end(), [&](const SpecialByte& b) {
      // Read-only rows have an empty entry, which is no command name; they are passed over before
      // the protocol is asked.
      return !b.writeEntry.empty() && protocol.has(b.writeEntry);
    });
    return any ? "" : "write entry of any byte";
  }
  return missingOf(protocol, kSpecialBytes[static_cast<std::size_t>(byteWrite(args[0]).index)].writeEntry);
}

// The text returned is what confirmWrites shows before it asks; an empty string means the write
// goes ahead without a question. Only two bytes can give a warning, the software security byte
// with any value and the hardware byte depending on one bit.
std::string writeByteWarning(const Args& args) {
  const ByteWrite w = byteWrite(args[0]);
  if (w.index == kSoftwareSecurityByte) {
    return "write-byte " + args[0] +
           " sets the target's protection: its boot loader may then refuse to write, or also to read, the memories "
           "until an erase clears the flash";
  }
  // Only bit 6 counts: FC (1111 1100) has it set and gives the warning, BB (1011 1011) has it
  // clear and does not.
  if (w.index == kHardwareByte && (w.value & kBljbBit) != 0) {
    return "write-byte " + args[0] +
           " sets the BLJB bit: after a reset the part starts the application, not its boot loader, and kvisp reaches "
           "it only if the application or the hardware condition that forces the boot loader starts it";
  }
  return {};
}

struct FuseSwitch {
  int number;  // the engine's: 1 bljb, 2 x2
  std::string name;
  bool on;
};

// Accepts the short name or the one ending in _fuse, in either case, and reduces both to "x2" or
// "bljb", the form from which lacksFuse builds a command name. Number 0 stands for a name not
// recognised.
FuseSwitch fuseSwitch(const Args& args) {
  const std::string name = normalised(args[0]);
  int number = 0;
  if (name == "x2" || name == "x2_fuse") number = 2;
  if (name == "bljb" || name == "bljb_fuse") number = 1;
  if (number == 0) usageError("unknown fuse \"" + args[0] + "\"", "kvisp switches x2 and bljb");
  const std::string state = normalised(args[1]);
  if (state != "on" && state != "off") usageError("a fuse is switched on or off, not \"" + args[1] + "\"");
  return {number, number == 2 ? "x2" : "bljb", state == "on"};
}

void fuse(Session& s, const Args& args) {
  const FuseSwitch f = fuseSwitch(args);
  s.connect();
  const auto since = Clock::now();
  const int done = f.on ? ispEnableFuseBit(f.number) : ispDisableFuseBit(f.number);
  const std::string what = f.name + (f.on ? " on" : " off");
  if (done != 1) stepFailed(Step::target, "switching the fuse " + what);
  s.stepDone("fuse", since, what);
  printResult("hardware byte", ispGetLastResult());
}

void checkFuse(const RunTarget& /*target*/, const Args& args) { fuseSwitch(args); }

// The engine tries the fuse configuration byte, then the fuse's own
// commands, then the hardware byte.
std::string lacksFuse(const ProtocolFile& p, const Args& args) {
  if (p.has("read_fcb_memoryType") && p.has("read_fcb")) return {};
  if (p.has("read_hardware_byte") && p.has("prog_hardware_byte")) return {};
  // The fuse's own command depends on which fuse and which state, so this way is tried only when
  // both arguments are there; without them only the two general ways above count.
  if (p.has("read_hardware_byte") && args.size() == 2 && !args[0].empty()) {
    const FuseSwitch f = fuseSwitch(args);
    // For "x2 on" the entry looked up is enable_x2_fuse, for "bljb off" disable_bljb_fuse.
    if (p.has((f.on ? "enable_" : "disable_") + f.name + "_fuse")) return {};
  }
  return "read_fcb, read_hardware_byte with prog_hardware_byte, or the fuse's own command";
}

// Only bljb off is hard to undo from here. It has the effect writeByteWarning describes for a
// hardware byte with kBljbBit set, so the two warnings should stay in step.
std::string fuseWarning(const Args& args) {
  const FuseSwitch f = fuseSwitch(args);
  if (f.number != 1 || f.on) return {};
  return "fuse bljb off: after a reset the part starts the application, not its boot loader, and kvisp reaches it "
         "only if the application or the hardware condition that forces the boot loader starts it";
}

struct FillRange {
  std::uint32_t low;
  std::uint32_t high;
  std::uint8_t value;
};

// Both ends belong to the range, so low equal to high fills one byte. In a memory of 0x8000 bytes
// 7FFF is the last high address accepted, and 8000 is refused.
FillRange fillRange(const RunTarget& target, const Args& args) {
  const FillRange f{address(args[0], "low address"), address(args[1], "high address"), byteValue(args[2])};
  if (f.high < f.low) usageError("fill " + hexText(f.low) + " to " + hexText(f.high) + ": the range is upside down");
  if (f.high >= target.memory.size) {
    usageError("fill up to " + hexText(f.high) + " passes the end of " + target.memory.name + " (" +
               hexText(target.memory.size - 1) + ")");
  }
  return f;
}

// Changes the image only; program without a file then writes it.
void fill(Session& s, const Args& args) {
  const FillRange f = fillRange(s.target(), args);
  // The image to change has to be selected before the engine fills it. There is no connect() here,
  // as the target takes no part in this step.
  s.selectImage();
  const auto since = Clock::now();
  if (ispFillBufferAddrRange(f.low, f.high, args[2].c_str()) != 1) stepFailed(Step::fill, "filling the image");
  const std::string what = hexText(f.low) + " to " + hexText(f.high) + " with " + hexText(f.value, 2).substr(2);
  s.addToImage({f.low, f.high}, "fill " + what);
  s.stepDone("fill", since, what + " (in the image)");
}

void checkFill(const RunTarget& target, const Args& args) { fillRange(target, args); }

struct SerialNumber {
  std::uint32_t at;
  std::uint64_t number;
  int radix;
  std::string format;
  // The room taken in memory, not the count of digits; from it come the check against the memory's
  // end and the range noted in the image.
  std::uint32_t bytes;
};

// The bytes ispSerialize writes for the value in the radix and format.
std::uint32_t serialBytes(std::uint64_t value, int radix, const std::string& format) {
  // Starts at 1 because zero is still written with one digit. The result is therefore at least 1,
  // and callers can subtract 1 to get the last offset without wrapping.
  std::uint32_t digits = 1;
  for (std::uint64_t v = value; v >= static_cast<std::uint64_t>(radix); v /= static_cast<std::uint64_t>(radix)) {
    ++digits;
  }
  // Two digits share a byte and an odd count is rounded up: 12345 in radix 10 has five digits and
  // takes 3 bytes as number, 5 as ascii and 10 as wide.
  if (format == "number") return (digits + 1) / 2;
  if (format == "ascii") return digits;
  return 2 * digits;
}

// Takes ADDR, NUMBER, radix and format in that order, an empty radix meaning 10 and an empty
// format "number". Used by the check and by the run, so both apply the same limits.
SerialNumber serialNumber(const RunTarget& target, const Args& args) {
  const std::uint32_t at = address(args[0], "address");
  const int radix = args[2].empty() ? 10 : std::stoi(args[2]);
  const auto number = parseNumber(args[1], radix);
  // The engine is given the number as a signed 64-bit integer, so anything from 2^63 up would
  // arrive negative.
  if (!number || *number > 0x7FFFFFFFFFFFFFFFULL) {
    usageError("the serial number \"" + args[1] + "\" is no " + (radix == 16 ? "hexadecimal" : "decimal") +
               " number below 2^63");
  }
  const std::string format = args[3].empty() ? "number" : args[3];
  const std::uint32_t bytes = serialBytes(*number, radix, format);
  // Added in 64 bits: with a 32-bit sum, FFFFFFFF plus 3 bytes would wrap to 2 and pass. A number
  // that ends exactly on the memory's last byte is accepted.
  if (std::uint64_t{at} + bytes > target.memory.size) {
    usageError("the serial number's " + std::to_string(bytes) + " bytes at " + hexText(at) + " pass the end of " +
               target.memory.name + " (" + hexText(target.memory.size - 1) + ")");
  }
  return {at, *number, radix, format, bytes};
}

// A number from the run's pool: programmed, then verified, because the
// door answers 1 even where programming failed, and only a verified device
// spends its number.
void serializeFromPool(Session& s, const Args& args) {
  // The pool decides all four values, so any of them on the command line is refused rather than
  // silently ignored.
  if (!args[0].empty() || !args[1].empty() || !args[2].empty() || !args[3].empty()) {
    usageError("serialize takes its number, address, radix and format from the pool of --serial-from",
               "give either ADDR NUMBER or --serial-from STORE --serial-pool NAME");
  }
  const PartMemory& memory = s.target().memory;
  s.connect();
  // Drawn only after connect(), so that a connection that fails takes no number from the pool.
  const DrawnSerial serial = s.serials->draw();
  const auto since = Clock::now();
  if (ispSerialize(memory.index, static_cast<int>(serial.address), serial.value,
                   static_cast<unsigned char>(serial.radix), serial.format.c_str()) != 1) {
    stepFailed(Step::serialize, "writing the serial number " + serial.text);
  }
  // Programming's closing steps may leave another memory selected on the target.
  if (ispSelectMemory(memory.index) != 1) stepFailed(Step::target, "selecting the memory " + memory.name);
  s.memorySelected = true;
  // The last offset is inclusive: three bytes at 0x100 end at 0x102. It bounds both the
  // verification and the range noted in the image.
  const std::uint32_t last =
      serial.address + serialBytes(static_cast<std::uint64_t>(serial.value), serial.radix, serial.format) - 1;
  if (ispVerifyDevice(static_cast<int>(serial.address), static_cast<int>(last)) != 1) {
    stepFailed(Step::verify, "verifying the serial number " + serial.text);
  }
  s.addToImage({serial.address, last}, "serial number " + serial.text);
  s.stepDone("serialize", since, serial.text);
}

void serialize(Session& s, const Args& args) {
  // A pool given for the run takes precedence, and the explicit arguments are then handled by
  // serializeFromPool alone.
  if (s.serials != nullptr) return serializeFromPool(s, args);
  // Both arguments are optional in the command table because of the pool; without one they are
  // required, and this is where that is enforced.
  if (args[0].empty() || args[1].empty()) {
    usageError("serialize needs ADDR and NUMBER", "or a pool: --serial-from STORE --serial-pool NAME");
  }
  const SerialNumber n = serialNumber(s.target(), args);
  s.connect();
  const auto since = Clock::now();
  if (ispSerialize(s.target().memory.index, static_cast<int>(n.at), static_cast<std::int64_t>(n.number),
                   static_cast<unsigned char>(n.radix), n.format.c_str()) != 1) {
    stepFailed(Step::serialize, "writing the serial number");
  }
  s.memorySelected = true;
  s.addToImage({n.at, n.at + n.bytes - 1}, "serial number " + args[1]);
  s.stepDone("serialize", since, args[1]);
}

// With a pool the number and its place come from it when the run draws.
void checkSerialize(const RunTarget& target, const Args& args) {
  // With ADDR alone the check goes on, and serialNumber refuses the empty number.
  if (args[0].empty() && args[1].empty()) return;
  serialNumber(target, args);
}

// args[1] is the --reset option, "1" when given. The four-digit limit applies only to a start
// without reset, though an address given along with --reset must still be readable. No address
// means 0.
std::uint32_t startAddress(const Args& args) {
  const bool reset = args[1] == "1";
  const std::uint32_t at = args[0].empty() ? 0 : address(args[0], "start address");
  if (!reset && at > 0xFFFF) usageError("the start address " + args[0] + " does not fit four hexadecimal digits");
  return at;
}

void start(Session& s, const Args& args) {
  const bool reset = args[1] == "1";
  const std::uint32_t at = startAddress(args);
  s.connect();
  const auto since = Clock::now();
  if (ispEnterAppliMode(reset ? 1 : 0, static_cast<int>(at)) != 1) stepFailed(Step::target, "starting the application");
  s.stepDone("start", since, reset ? "the application, with a reset" : "the application at " + hexText(at, 4));
}

void checkStart(const RunTarget& /*target*/, const Args& args) { startAddress(args); }

std::string lacksStart(const ProtocolFile& protocol, const Args& args) {
  // Asked without arguments, either way of starting will do; once they are known, only the entry
  // for the chosen way counts.
  if (args.size() < 2)
    return protocol.has("startAppliWithReset") || protocol.has("startAppliWithoutReset") ? "" : "startAppliWithReset";
  return missingOf(protocol, args[1] == "1" ? "startAppliWithReset" : "startAppliWithoutReset");
}

std::string ocdTargets() {
  std::string names;
  for (const auto t : kOcdTargets) names += (names.empty() ? "" : ", ") + std::string(t);
  return names;
}

// Checks the action first, since exit needs no target while init and start do. The target is
// optional in the command table, so its absence is caught here.
void checkOcd(const RunTarget& /*target*/, const Args& args) {
  const std::string action = normalised(args[0]);
  if (action != "init" && action != "start" && action != "exit") {
    usageError("unknown ocd action \"" + args[0] + "\"", "ocd takes init, start or exit");
  }
  if (action == "exit") return;
  if (args[1].empty()) usageError("ocd " + action + " takes a TARGET", "the debug programmer knows " + ocdTargets());
  std::string upper = args[1];
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (std::find(kOcdTargets.begin(), kOcdTargets.end(), upper) == kOcdTargets.end()) {
    usageError("unknown OCD target \"" + args[1] + "\"", "the debug programmer knows " + ocdTargets());
  }
}

void ocd(Session& s, const Args& args) {
  const std::string action = normalised(args[0]);
  // Opens the line without connecting to a boot loader: the debug programmer is what answers, and
  // no part has to be known.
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

// The functions get their values by position, arguments first and then options, in the order
// listed here: serialize finds ADDR, NUMBER, --radix and --format in args[0] to args[3], and start
// finds --reset in args[1]. Reordering an entry means changing the indexes in its functions. A
// command without a warning is never questioned by confirmWrites.
std::vector<Command> configurationCommands() {
  const CommandArgument name{"NAME", "The byte: " + byteNames(false)};
  return {
      {.name = "signature",
       .help = "Read the four identification bytes of the target",
       .arguments = {},
       .run = signature,
       .lacks = lacksSignature},
      {.name = "read-byte",
       .help = "Read a configuration byte",
       .arguments = {name},
       .run = readByte,
       .check = checkReadByte,
       .lacks = lacksReadByte},
      {.name = "write-byte",
       .help = "Write a configuration byte (the security byte only when confirmed, or with --force)",
       .arguments = {{"NAME=VALUE", "The byte (" + byteNames(true) + ") and its value in hexadecimal"}},
       .run = writeByte,
       .check = checkWriteByte,
       .lacks = lacksWriteByte,
       .warning = writeByteWarning},
      {.name = "fuse",
       .help = "Switch the X2 or BLJB fuse on or off (bljb off only when confirmed, or with --force)",
       .arguments = {{"NAME", "x2 or bljb"}, {"STATE", "on or off"}},
       .run = fuse,
       .check = checkFuse,
       .lacks = lacksFuse,
       .warning = fuseWarning},
      {.name = "fill",
       .help = "Fill a range of the image of the memory (-m) with a byte; program without a file writes it",
       .arguments = {{"LOW", "First offset"}, {"HIGH", "Last offset"}, {"VALUE", "The byte"}},
       .run = fill,
       .check = checkFill},
      {.name = "serialize",
       .help = "Write a serial number into the image of the memory (-m) and program it",
       .arguments = {{"ADDR", "Offset of the first byte (none with --serial-from)", false},
                     {"NUMBER", "The serial number, in the radix (none with --serial-from: the pool's next)", false}},
       .run = serialize,
       .options = {{"--radix", "10 (the default) or 16", false, {"10", "16"}},
                   {"--format",
                    "number (two digits a byte, the default), ascii or wide (UTF-16)",
                    false,
                    {"number", "ascii", "wide"}}},
       .check = checkSerialize},
      {.name = "start",
       .help = "Start the application: at ADDR (default 0), or with a reset",
       .arguments = {{"ADDR", "Start address, up to FFFF", false}},
       .run = start,
       .options = {{"--reset", "Start through a reset of the target", true, {}}},
       .check = checkStart,
       .lacks = lacksStart},
      {.name = "ocd",
       .help = "Drive the on-chip-debug programmer on the line: init, start or exit (needs no part)",
       .arguments = {{"ACTION", "init (check it answers), start (connect and run the target) or exit"},
                     {"TARGET", ocdTargets(), false}},
       .run = ocd,
       .check = checkOcd},
  };
}

}  // namespace kvisp
