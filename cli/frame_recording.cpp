/*
 * Writes a run's recording as JSON lines and gives recorded probes back in a replay. Constructing
 * the object truncates the file to a one-line header, then publishes the path and the driver
 * settings in environment variables. Later writers append: noteProbe finds the file through the
 * environment, not through the object, and ended adds the status last. A replay goes the other
 * way: replayProbes loads a list shared by the whole process, and replayedProbe walks it with a
 * cursor.
 */
#include "frame_recording.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "failure.h"
#include "hardware.h"
#include "host_files.h"
#include "kvjniisp.h"

namespace kvisp {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Input files larger than this are not carried along.
constexpr std::uintmax_t kMaxEmbedded = 16U << 20;

// Two uppercase digits a byte, high half first: 0xA7 gives "A7". The cast to unsigned matters
// where char is signed, since 0xA7 would otherwise be negative and index before kDigits.
std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

json optionsOf(const Options& o) {
  json options = {{"part", o.part},          {"hardware", o.hardware}, {"port", o.port},           {"baud", o.baud},
                  {"bitrate", o.canBitrate}, {"node", o.canNode},      {"autoIsp", o.autoIsp},     {"memory", o.memory},
                  {"format", o.format},      {"log", o.logFile},       {"verbosity", o.verbosity}, {"quiet", o.quiet}};
  // The key is left out, not written as null, when the run gave no timeout.
  if (o.timeoutSeconds) options["timeout"] = *o.timeoutSeconds;
  return options;
}

// The command line without --record-frames and its file.
json argumentsOf(int argc, char** argv) {
  json arguments = json::array();
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--record-frames") {
      // The file's name is the next argument, so it is skipped as well; the "=" form below carries
      // it in the same one.
      ++i;
      continue;
    }
    if (a.starts_with("--record-frames=")) continue;
    arguments.push_back(a);
  }
  return arguments;
}

// The input files of the operations, so that the recording replays alone.
json filesOf(const std::vector<BoundCommand>& operations) {
  json files = json::array();
  for (const auto& operation : operations) {
    for (std::size_t a = 0; a < operation.command.arguments.size(); ++a) {
      const std::string& path = operation.values[a];
      std::error_code ec;
      // Input that is missing, has no size to ask for (a pipe, a directory) or is over the limit
      // is left out without a message. `values` must run parallel to the command's arguments.
      if (!operation.command.arguments[a].inputFile || path.empty() || fs::file_size(path, ec) > kMaxEmbedded || ec) {
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      files.push_back({{"path", path}, {"hex", hexOf(bytes)}});
    }
  }
  return files;
}

// The engine's identification without the path it was read from.
std::string engineName() {
  const std::string text = engineIdentification();
  // Without " (" find gives npos, and substr then keeps the whole text.
  return text.substr(0, text.find(" ("));
}

// The user's directories come before the default one, joined by ":".
std::string searchPathWithDefault() {
  std::string path;
  if (const char* user = std::getenv("KVISP_DRIVER_PATH"); user != nullptr) path = user;
  if (!path.empty()) path += ":";
  return path + driverDirectory().string();
}

std::string monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds in one number: 3 s and 5 ns give "3000000005". The monotonic clock does not jump
  // when the time of day is set.
  return std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
}

}  // namespace

// Being set is enough, even to an empty value.
bool replaying() { return std::getenv("KVISP_REPLAY_FRAMES") != nullptr; }

namespace {
std::vector<std::pair<std::string, bool>> replayed;
std::size_t nextProbe = 0;
}  // namespace

void noteProbe(std::string_view name, bool found) {
  const char* file = std::getenv("KVISP_RECORD_FRAMES");
  if (file == nullptr || replaying()) return;
  std::ofstream out(file, std::ios::app);
  out << json{{"probe", name}, {"found", found}}.dump() << "\n";
}

// Entries passed over while looking for the name are used up too. With a=true, b=false recorded,
// asking for b takes both, and asking for a afterwards gives false.
bool replayedProbe(std::string_view name) {
  while (nextProbe < replayed.size()) {
    const auto& [probe, found] = replayed[nextProbe++];
    if (probe == name) return found;
  }
  return false;
}

void replayProbes(std::vector<std::pair<std::string, bool>> probes) {
  replayed = std::move(probes);
  nextProbe = 0;
}

fs::path driverDirectory() {
  Dl_info info{};
  // The address of an engine function tells which loaded file holds it; the path is then resolved
  // through symbolic links, so the directory is the one beside the real file.
  if (dladdr(reinterpret_cast<void*>(&ispInit), &info) == 0 || info.dli_fname == nullptr) return "kvisp";
  std::error_code ec;
  const fs::path engine = fs::weakly_canonical(info.dli_fname, ec);
  return (ec ? fs::path(info.dli_fname) : engine).parent_path() / "kvisp";
}

// A plain text search for the first such attribute, not an XML parse. For usb, "RS232_A, USB_B"
// drops the first name, trims the second and returns "USB_B". Unknown hardware leaves `word`
// empty, which matches nothing.
std::string protocolOfPart(const std::string& part, const std::string& hardware) {
  std::ifstream file(hostHome() / "parts" / (part + ".xml"));
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr std::string_view kAttribute = "protocols=\"";
  const std::size_t from = text.find(kAttribute);
  const std::size_t to = from == std::string::npos ? from : text.find('"', from + kAttribute.size());
  // Covers both a missing attribute and a missing closing quote, as `to` takes over npos from
  // `from`.
  if (to == std::string::npos) return {};
  const std::string list = text.substr(from + kAttribute.size(), to - from - kAttribute.size());
  const Hardware* kind = findHardware(hardware);
  const std::string word = kind == nullptr ? "" : kind->code == 1 ? "RS232" : kind->code == 2 ? "USB" : "CAN";
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t comma = list.find(',', at);
    std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!word.empty() && name.starts_with(word)) return name;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return {};
}

void checkFrameRecording(const Request& request) {
  if (!request.options.recordFrames.empty() && request.production.gang.given) {
    usageError("--record-frames records one run: give it to a run of one station, not to gang");
  }
}

FrameRecording::FrameRecording(const Request& request, int argc, char** argv) : path_(request.options.recordFrames) {
  if (path_.empty()) return;
  const fs::path modules = driverDirectory() / "record";
  std::error_code ec;
  if (!fs::is_directory(modules, ec)) {
    usageError("--record-frames needs the recording module in " + modules.string(), "is kvisp installed whole?");
  }
  const Options& o = request.options;
  const json header = {{"recording", "kvisp frames 1"},
                       {"engine", engineName()},
                       {"part", o.part},
                       {"protocol", protocolOfPart(o.part, o.hardware)},
                       {"hardware", o.hardware},
                       {"options", optionsOf(o)},
                       {"arguments", argumentsOf(argc, argv)},
                       {"files", filesOf(request.operations)}};
  std::ofstream out(path_, std::ios::trunc);
  // Paths and arguments may hold bytes that are not UTF-8; with the default handler dump would
  // throw on them.
  out << header.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  // The flush brings out a write error before the run starts; a failed open shows here too.
  if (!out.flush()) usageError("cannot write the frame recording " + path_ + ": " + std::strerror(errno));
  setenv("KVISP_RECORD_FRAMES", path_.c_str(), 1);
  // Has to come before KVISP_DRIVER_PATH is replaced below, since it reads the user's value from
  // that variable.
  setenv("KVISP_RECORD_DRIVER_PATH", searchPathWithDefault().c_str(), 1);
  setenv("KVISP_RECORD_SINCE", monotonicNow().c_str(), 1);
  setenv("KVISP_DRIVER_PATH", modules.c_str(), 1);
}

// Opens for appending, as truncating would lose the header and the lines added since. Without a
// recording the status just passes through.
ExitCode FrameRecording::ended(ExitCode status) const {
  if (path_.empty()) return status;
  std::ofstream out(path_, std::ios::app);
  out << json{{"end", {{"status", static_cast<int>(status)}}}}.dump() << "\n";
  return status;
}

}  // namespace kvisp
