// kvisp replay FILE: the run of a frame recording (kvisp --record-frames)
// made again, against the recording: the engine loads the replay module from
// kvisp/replay/ in place of the driver, and it answers every call from the
// file. The run's options and operations come from the recording's header,
// its input files from the recording too; what the run writes goes to a
// scratch directory. It passes when every call came as recorded and the run
// ended with the recorded status. A replay writes no production record and
// draws no serial number: a recorded run that drew one differs from there on.
// A tool: it runs alone, with nothing but its file.
#include "command.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "console_observer.h"
#include "failure.h"
#include "frame_recording.h"
#include "replay_script.h"
#include "runner.h"
#include "safe_defaults.h"
#include "session.h"

namespace kvisp {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kName = "replay";

std::string bytesOfHex(const std::string& hex) {
  const auto bytes = kv::frames::bytesOfHex(hex);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The recording, read whole: its header, its calls, and the status its run
// ended with (if it ended).
struct Recording {
  json header = json::object();
  std::size_t calls = 0;
  std::optional<int> status;
  std::vector<std::pair<std::string, bool>> probes;
};

Recording readRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) usageError("cannot read the recording " + path + ": " + std::strerror(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Recording r;
  const std::string first = text.substr(0, text.find('\n'));
  r.header = json::parse(first, nullptr, false);
  if (r.header.is_discarded() || !r.header.is_object() || !r.header.contains("recording") ||
      !r.header.contains("arguments") || !r.header["arguments"].is_array()) {
    usageError(path + " is not a frame recording of kvisp", "kvisp --record-frames FILE makes one");
  }
  std::string error;
  const auto script = kv::frames::ReplayScript::fromText(text, error);
  if (!script) usageError("the recording " + path + " is damaged: " + error);
  r.calls = script->size();
  for (std::size_t at = text.find("{\"probe\""); at != std::string::npos; at = text.find("{\"probe\"", at + 1)) {
    const json probe = json::parse(text.substr(at, text.find('\n', at) - at), nullptr, false);
    if (probe.is_object() && probe["probe"].is_string() && probe["found"].is_boolean()) {
      r.probes.emplace_back(probe["probe"].get<std::string>(), probe["found"].get<bool>());
    }
  }
  const std::size_t endAt = text.rfind("{\"end\"");
  if (endAt != std::string::npos) {
    const json end = json::parse(text.substr(endAt, text.find('\n', endAt) - endAt), nullptr, false);
    if (end.is_object() && end["end"].is_object() && end["end"]["status"].is_number_integer()) {
      r.status = end["end"]["status"].get<int>();
    }
  }
  return r;
}

// The recorded command line, read again.
Request recordedRequest(const json& arguments, const std::vector<Command>& commands) {
  std::vector<std::string> words{"kvisp"};
  for (const auto& a : arguments) {
    if (!a.is_string()) usageError("the recording's command line holds something other than text");
    words.push_back(a.get<std::string>());
  }
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Request request = parseCommandLine(commands, static_cast<int>(words.size()), argv.data());
  for (const auto& operation : request.operations) {
    if (operation.name() == kName) usageError("the recording replays a replay");
  }
  return request;
}

// The input files as the recording carries them, written into `scratch`,
// and every other file the run names moved into it.
void placeFiles(Request& request, const json& files, const fs::path& scratch) {
  std::map<std::string, std::string> carried;
  if (files.is_array()) {
    for (const auto& f : files) {
      if (f.is_object() && f["path"].is_string() && f["hex"].is_string()) carried[f["path"]] = f["hex"];
    }
  }
  int n = 0;
  for (auto& operation : request.operations) {
    for (std::size_t a = 0; a < operation.command.arguments.size(); ++a) {
      std::string& value = operation.values[a];
      if (value.empty()) continue;
      if (!operation.command.arguments[a].inputFile) {
        if (value.find('/') != std::string::npos) value = (scratch / fs::path(value).filename()).string();
        continue;
      }
      const auto found = carried.find(value);
      if (found == carried.end()) continue;  // too large to carry: the file itself, if it is here
      const fs::path copy = scratch / ("input-" + std::to_string(++n) + "-" + fs::path(value).filename().string());
      std::ofstream(copy, std::ios::binary) << bytesOfHex(found->second);
      value = copy.string();
    }
  }
  if (!request.options.logFile.empty()) {
    request.options.logFile = (scratch / fs::path(request.options.logFile).filename()).string();
  }
}

std::string readReport(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The directory of a replay, removed when it ends; the run works in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "kvisp-replay-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) usageError(std::string("no scratch directory: ") + std::strerror(errno));
    path_ = pattern;
    std::error_code ec;
    back_ = fs::current_path(ec);
    fs::current_path(path_, ec);
  }
  ~Scratch() {
    std::error_code ec;
    fs::current_path(back_, ec);
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path back_;
};

ExitCode replay(const std::string& file) {
  const auto commands = allCommands();
  std::error_code ec;
  const fs::path recordingPath = fs::absolute(file, ec);
  const Recording recording = readRecording(file);
  Request request = recordedRequest(recording.header["arguments"], commands);
  Scratch scratch;
  placeFiles(request, recording.header["files"], scratch.path());
  const fs::path report = scratch.path() / "report";
  setenv("KVISP_DRIVER_PATH", (driverDirectory() / kName).c_str(), 1);
  setenv("KVISP_REPLAY_FRAMES", recordingPath.c_str(), 1);
  setenv("KVISP_REPLAY_REPORT", report.c_str(), 1);
  replayProbes(recording.probes);

  // As the recorded run did, but for the confirmation: the recording was made
  // after it.
  RunTarget target = prepareRun(commands, request.options, request.operations);
  ExitCode status = kSuccess;
  {
    ConsoleObserver console(request.options);
    // The module gives its verdict on what is left when the session ends.
    Session session(request.options, std::move(target), console);
    status = runOperations(session, request.operations, console);
  }
  const std::string differs = readReport(report);
  bool same = differs.empty();
  if (!same) std::fprintf(stderr, "kvisp: the replay differs from %s: %s\n", file.c_str(), differs.c_str());
  if (recording.status && *recording.status != status) {
    same = false;
    std::fprintf(stderr, "kvisp: the recorded run ended with status %d, the replay with %d\n", *recording.status,
                 static_cast<int>(status));
  }
  if (!same) return kFailure;
  std::printf("replay     as recorded: %zu calls, exit status %d\n", recording.calls, static_cast<int>(status));
  return kSuccess;
}

// The tool's run: the outer run's session is not used (the replay makes its
// own, with the recording's options).
void runReplay(Session& outer, const std::vector<std::string>& values) {
  const Options& o = outer.options();
  if (!o.part.empty() || !o.record.empty() || o.json || !o.recordFrames.empty()) {
    usageError("replay runs alone: kvisp replay FILE (the recording holds the rest)");
  }
  const ExitCode status = replay(values[0]);
  if (status != kSuccess) throw Exit{status};
}

}  // namespace

std::vector<Command> replayCommands() {
  return {{std::string(kName),
           "Run the recording FILE (kvisp --record-frames) again against itself: every call of the driver module "
           "must come as recorded",
           {{"FILE", "A frame recording", true}},
           runReplay,
           {},
           true}};
}

}  // namespace kvisp
