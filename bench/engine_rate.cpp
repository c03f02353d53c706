// The engine against the simulated line: program and verify an image through
// the C door into a simulated I-series and S-series boot loader over a pty and
// the real serial module, unthrottled and at a baud rate, and compare the time
// with the line-rate limit: the characters the run's frames and replies need,
// at ten bits a character, over the line rate.
//   bench_engine_rate [BAUD ...] [CASE ...]
// BAUD: 0 is unthrottled (default: 0 115200). CASE: i64, i1024, s64, s1024
// (family and KiB; default: all four).
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "sim/protocol_table.h"
#include "sim/pty_target.h"
#include "sim/rs232_i_target.h"
#include "sim/rs232_s_target.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kv;

// Counts the characters each way.
class Counting : public sim::TargetModel {
 public:
  explicit Counting(std::unique_ptr<sim::TargetModel> inner) : inner_(std::move(inner)) {}
  // The inner model appends its answers to replies, which may already hold some, so only the
  // entries past the earlier size are counted as output.
  void receive(std::string_view bytes, sim::Replies& replies) override {
    in += bytes.size();
    const std::size_t before = replies.size();
    inner_->receive(bytes, replies);
    for (std::size_t i = before; i < replies.size(); ++i) out += replies[i].size();
  }
  // Both totals grow for as long as the target lives and are never reset; measure in run takes
  // their differences around one operation.
  std::size_t in = 0;
  std::size_t out = 0;

 private:
  std::unique_ptr<sim::TargetModel> inner_;
};

struct Case {
  const char* family;
  const char* protocol;
  bool iSeries;
  bool echo;
  std::uint32_t size;
};

// One timed operation; chars is the sum of both directions, frames and replies together.
struct Figures {
  double seconds = 0;
  std::size_t chars = 0;
};

const std::string kShare = KV_TEST_SHARE_DIR;
const std::string kParts = std::string(KV_SOURCE_DIR) + "/bench/parts";

// The rate column divides image bytes by the time, while the limit comes from line characters.
// With 115200 characters at 115200 baud the limit is 10 s, and an operation that took 12.5 s shows
// 80 %. At baud 0 there is no limit, so both limit columns are left out.
void report(const Case& c, unsigned baud, const char* what, const Figures& f, bool ok) {
  const double limit = baud != 0 ? static_cast<double>(f.chars) * 10.0 / baud : 0.0;
  std::printf("%-9s %-9s %8u %7u KiB %-7s %9.3f s %10.0f B/s %10zu chars", c.family, c.protocol, baud, c.size / 1024,
              what, f.seconds, c.size / f.seconds, f.chars);
  if (baud != 0) std::printf(" %9.3f s %7.2f %%", limit, 100.0 * limit / f.seconds);
  std::printf("%s\n", ok ? "" : "  FAILED");
  std::fflush(stdout);
}

// One case from start to end in a session of its own: driver, part and protocol first, then the
// simulated target, then the port on its pty, then the image, and only then the timed operations.
// A driver or port that cannot be had ends the whole benchmark.
void run(const Case& c, unsigned baud) {
  jobject host = test::startSession();
  if (!test::selectDriver(1)) std::exit(1);
  test::callHostOrExit(host, "loadPartFile", kParts + "/KVB01M.xml");
  test::callHostOrExit(host, "loadProtocolTable", c.protocol);
  createProtocol(c.protocol);
  auto table = sim::ProtocolTable::load(kShare + "/protocols/" + c.protocol + ".xml");
  // The S series has one page: its image repeats the same 64 KiB.
  const std::uint32_t flash = c.iSeries ? 0x100000 : 0x10000;
  std::unique_ptr<sim::TargetModel> model;
  if (c.iSeries) {
    model = std::make_unique<sim::Rs232ITarget>(std::move(table), sim::Rs232IOptions{c.echo, {flash}});
  } else {
    model = std::make_unique<sim::Rs232STarget>(std::move(table), sim::MemorySizes{flash});
  }
  auto counting = std::make_unique<Counting>(std::move(model));
  // Taken before the model moves into the target, which owns it from then on; the pointer holds
  // until target is destroyed at the end of run.
  Counting* counts = counting.get();
  sim::PtyTarget target(std::move(counting), {baud});
  // The port's own setting stays at 115200 for every case; the pacing comes from the baud given to
  // PtyTarget.
  if (!test::openSerialPort(target.path(), 115200)) std::exit(1);
  {
    const host::Device device = test::drev(test::env()).device();
    const auto write = device.bufferWriter();
    // A fixed seed gives every run the same image. The product wraps modulo 2^32, and bits 16 to
    // 23 are used because the low bits of such a generator repeat quickly; the first byte is 0xDC.
    std::uint32_t x = 12345;
    std::vector<std::int32_t> page(0x10000);
    for (auto& b : page) {
      x = x * 1103515245U + 12345U;
      b = static_cast<std::int32_t>((x >> 16) & 0xFF);
    }
    // The mask repeats the 64 KiB pattern, so offset 0x10005 gets the byte of offset 5. A 1 MiB
    // S-series image thus writes the same bytes to its one page each time round, and the verify
    // afterwards still matches.
    for (std::uint32_t a = 0; a < c.size; ++a) write(static_cast<std::int32_t>(a), page[a & 0xFFFF]);
  }
  // The counters are read before the clock starts and again after it stops, so that reading them
  // costs the operation no time. Only a return of 1 counts as success.
  auto measure = [&](auto&& op) {
    const auto [in, out] = target.withModel([&](sim::TargetModel&) { return std::pair{counts->in, counts->out}; });
    const auto start = Clock::now();
    const bool ok = op() == 1;
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    target.withModel([&](sim::TargetModel&) {
      f.chars = counts->in - in + counts->out - out;
      return 0;
    });
    return std::pair{f, ok};
  };
  // Selected outside measure, so its time stays out of the figures.
  ispSelectMemory(0);
  // The end offset is inclusive: a 64 KiB case runs from 0 to 0xFFFF.
  const auto [program, programmed] = measure([&] { return ispProgramAddrRange(0, c.size - 1, 0); });
  report(c, baud, "program", program, programmed);
  ispSelectMemory(0);
  // Compares against the image still in the buffer, so it depends on the program step just before
  // it.
  const auto [verify, verified] = measure([&] { return ispVerifyDevice(0, c.size - 1); });
  report(c, baud, "verify", verify, verified);
  // The protocol engine goes before the session ends, and the target outlives both.
  session().protocol.reset();
  endSession();
  // Each run gets a new global reference from startSession; kept, it would hold that host object
  // for the life of the JVM.
  test::env()->DeleteGlobalRef(host);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned> bauds;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    // The first letter alone tells a case name from a baud rate.
    if (argv[i][0] == 'i' || argv[i][0] == 's') {
      only.emplace_back(argv[i]);
    } else {
      bauds.push_back(static_cast<unsigned>(std::atoi(argv[i])));
    }
  }
  if (bauds.empty()) bauds = {0, 115200};
  // Started once for the process; every run opens and ends its session inside this JVM.
  test::startJvm();
  std::printf("%-9s %-9s %8s %11s %-7s %11s %14s %16s %11s %9s\n", "family", "protocol", "baud", "image", "op", "time",
              "rate", "line chars", "limit", "of limit");
  const std::vector<Case> cases{{"I series", "RS232_I01", true, false, 0x10000},
                                {"I series", "RS232_I01", true, false, 0x100000},
                                {"S series", "RS232_S03", false, true, 0x10000},
                                {"S series", "RS232_S03", false, true, 0x100000}};
  for (const unsigned baud : bauds) {
    for (const auto& c : cases) {
      // The name as the command line gives it: an I-series case of 0x100000 bytes becomes i1024. A
      // name that matches no case simply selects nothing.
      const std::string name = std::string(c.iSeries ? "i" : "s") + std::to_string(c.size / 1024);
      if (only.empty() || std::find(only.begin(), only.end(), name) != only.end()) run(c, baud);
    }
  }
  return 0;
}
