// Any bytes as what the on-chip-debug box answers on the serial line: the
// first byte picks the target the host names, then each answer is a length
// byte and that many bytes (length 0: no answer at all). The box's three
// operations run through the real serial port over a module that plays the
// answers. Nothing may be read past an answer nor written past the dialogue's
// eight-character buffer, and initOcd passes exactly when the debug, connect
// and quit answers each brought the prompt where the buffer holds it.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/comm_port.h"
#include "ocd/ocd_dialogue.h"
#include "ocd/ocd_programmer.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "support/ground.h"

using namespace kv;

namespace {

using SetAnswers = void (*)(const std::string*, std::size_t);
using Reads = std::size_t (*)();

// The port over the playing module, made once.
struct Line {
  Line() {
    std::array<char, 4096> exe{};
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    const auto dir =
        std::filesystem::path(std::string(exe.data(), n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
    auto module = platform::Module::open(dir / "libfuzz_ocd_line.so");
    if (!module) {
      std::fprintf(stderr, "fuzz_ocd_answers: libfuzz_ocd_line.so is not beside the program\n");
      std::abort();
    }
    setAnswers = reinterpret_cast<SetAnswers>(module->symbol("FuzzOcdAnswers"));
    reads = reinterpret_cast<Reads>(module->symbol("FuzzOcdReads"));
    transports.hardwareKind = HARDWARE_RS232;
    if (setAnswers == nullptr || reads == nullptr || !port.resolveEntryPoints(std::move(*module))) std::abort();
    // The box's pauses are for a real box.
    platform::setTargetWaits(false);
  }
  test::Ground ground;
  std::atomic<std::uint32_t> frames{1};
  Transports transports{ground.report, frames};
  CcommPort port{transports};
  SetAnswers setAnswers = nullptr;
  Reads reads = nullptr;
};

// What the dialogue's buffer holds of an answer: its text (up to a NUL) up
// to and with the prompt, cut to seven characters.
bool prompted(const std::string& answer) {
  std::string text = answer.substr(0, answer.find('\0'));
  const std::size_t end = text.find(ocd::kPrompt);
  if (end != std::string::npos) text.resize(end + 1);
  if (text.size() > 7) text.resize(7);
  return ocd::isPrompt(text);
}

}  // namespace

// Outside the namespace of the engine: the box's messages go nowhere here.
namespace kv::platform {
void messageBox(std::string_view /*caption*/, std::string_view /*text*/, BoxIcon /*icon*/) {}
}  // namespace kv::platform

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Line line;
  if (size == 0) return 0;
  static constexpr std::array<std::string_view, 6> kTargets{"R51", "C51", "M51", "LINK", "lp", "Z80"};
  const std::string_view target = kTargets[data[0] % kTargets.size()];
  std::vector<std::string> answers;
  for (std::size_t at = 1; at < size;) {
    const std::size_t length = data[at++];
    const std::size_t taken = std::min(length, size - at);
    answers.emplace_back(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
  }
  const auto answer = [&](std::size_t i) { return i < answers.size() ? answers[i] : std::string(); };

  // What initOcd must find, and how many reads it makes.
  bool passes = false;
  std::size_t reads = 1;
  if (prompted(answer(0)) && ocd::connectionCommand(target)) {
    reads = 3;
    if (!prompted(answer(1))) {
      reads = 4;  // the quit, then the escape of the exit
    } else if (prompted(answer(2))) {
      reads = 4;  // the escape's answer
      passes = true;
    }
  }
  line.setAnswers(answers.data(), answers.size());
  const ocd::Context ctx{line.port, line.ground.report};
  const int result = ocd::initOcd(ctx, target);
  if ((result == 1) != passes || line.reads() != reads) {
    std::fprintf(stderr, "initOcd gave %d after %zu reads; the answers ask for %d after %zu\n", result, line.reads(),
                 passes ? 1 : 0, reads);
    std::abort();
  }
  line.setAnswers(answers.data(), answers.size());
  ocd::startOcdProgrammer(ctx, target);
  line.setAnswers(answers.data(), answers.size());
  (void)ocd::exitOcdProgrammer(ctx);
  return 0;
}
