// The simulated line at the character: whole exchanges with a simulated boot
// loader behind a paced PtyTarget, timed from the host's side of the pty
// through the serial module's own line code, against their line time (the
// frame's and the reply's characters at ten bits each over the baud rate).
// A line that lets a reply arrive sooner than its last character could have
// crossed the wire shows above 100 %.
//
// Whatever the pacing, a pty carries each write through the kernel's work
// queue, some 50 us a direction here, so that even an unpaced one-character
// echo takes about 0.1 ms from the host's side. The "target" columns are the
// simulator's own view of the same exchanges (from the frame's first
// character arriving to the reply's last one written, PtyTarget::lineStats):
// its pacing without the kernel's share.
//   bench_sim_exchange [RUNS] [BAUD ...]   (default: 10 runs at 9600, 115200,
//                                           460800 and 921600)
// Three exchanges, as the engines make them: a data record of one
// programming block (128 bytes), which the S series echoes before its answer
// and the I series answers with "." alone, and an I-series read of one
// reading block (1024 bytes).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial_line.h"
#include "sim/pty_target.h"
#include "sim/serial_models.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(unsigned value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%0*X", digits, value);
  return text.data();
}

// The record with its checksum: the two's complement of the sum of its bytes.
std::string record(const std::string& body) {
  unsigned sum = 0;
  for (std::size_t i = 1; i + 1 < body.size(); i += 2) sum += std::stoul(body.substr(i, 2), nullptr, 16);
  return body + hex((0x100 - (sum & 0xFF)) & 0xFF, 2);
}

struct Exchange {
  const char* name;
  const char* target;
  std::string frame;
  std::size_t replyChars;
};

std::vector<Exchange> exchanges() {
  std::string data;
  for (unsigned i = 0; i < 128; ++i) data += hex((i * 37 + 11) & 0xFF, 2);
  const std::string program = record(":80000000" + data);
  // The echo, then ".\r\n".
  const std::size_t programReply = program.size() + 3;
  // An empty line, then 64 lines "AAAA=" + 16 bytes + CR LF.
  const std::size_t readReply = 2 + 64 * (5 + 32 + 2);
  return {{"S record, 128 B, echoed", "rs232-s03", program, programReply},
          {"I record, 128 B", "rs232-i01", program, 3},  // ".\r\n"
          {"I read, 1024 B", "rs232-i01",
           record(":050000040000"
                  "03FF"
                  "00"),
           readReply}};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void openLine(kv::rs232::SerialLine& line, const kv::sim::PtyTarget& target, unsigned baud) {
  if (!line.open(target.path().c_str(), {static_cast<std::int32_t>(baud), 0, 8, 0})) {
    std::fprintf(stderr, "bench_sim_exchange: %s\n", line.failure().c_str());
    std::exit(1);
  }
}

// Seconds from the frame's write to the reply's last character.
double exchange(kv::rs232::SerialLine& line, const std::string& frame, std::size_t replyChars) {
  static std::vector<char> buffer(8192);
  const auto start = Clock::now();
  if (!line.write(frame)) std::exit(1);
  std::size_t got = 0;
  while (got < replyChars) {
    const std::size_t n = line.read(std::span<char>(buffer).subspan(got), static_cast<std::int32_t>(replyChars - got),
                                    '\0', std::chrono::milliseconds(10'000));
    if (n == 0) break;
    got += n;
  }
  if (got != replyChars) {
    std::fprintf(stderr, "bench_sim_exchange: %zu of %zu characters came\n", got, replyChars);
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Shares {
  std::vector<double> host;    // line time over the time the host measured, in %
  std::vector<double> target;  // line time over the time the target saw, in %
};

Shares probe(const Exchange& e, unsigned baud, int runs) {
  kv::sim::PtyTarget target(kv::sim::makeSerialModel(e.target, kv::sim::defaultProtocolDir()), {baud});
  kv::rs232::SerialLine line;
  openLine(line, target, baud);
  const double lineSeconds = static_cast<double>(e.frame.size() + e.replyChars) * 10.0 / baud;
  Shares shares;
  for (int i = 0; i < runs; ++i) {
    shares.host.push_back(100.0 * lineSeconds / exchange(line, e.frame, e.replyChars));
    const auto times = target.lineStats();
    const double seen = std::chrono::duration<double>(times.outputEnded - times.inputStarted).count();
    shares.target.push_back(100.0 * lineSeconds / seen);
  }
  return shares;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<unsigned> bauds;
  for (int i = 2; i < argc; ++i) bauds.push_back(static_cast<unsigned>(std::atoi(argv[i])));
  if (bauds.empty()) bauds = {9600, 115200, 460800, 921600};
  std::printf("%-24s %7s %5s %10s | %-29s | %-29s\n", "exchange", "baud", "runs", "line time", "host: min median max",
              "target: min median max");
  bool allWithin = true;
  for (const unsigned baud : bauds) {
    for (const auto& e : exchanges()) {
      const double lineSeconds = static_cast<double>(e.frame.size() + e.replyChars) * 10.0 / baud;
      // At the slow rates no more than about ten seconds a case.
      const int n = std::clamp(static_cast<int>(10.0 / lineSeconds), std::min(runs, 3), runs);
      const auto shares = probe(e, baud, n);
      const auto [hostLow, hostHigh] = std::minmax_element(shares.host.begin(), shares.host.end());
      const auto [low, high] = std::minmax_element(shares.target.begin(), shares.target.end());
      // Never faster than the line, as the host sees it; within the band as
      // the target paces it.
      const bool within = *hostHigh <= 100.0 && *low >= 99.5 && *high <= 100.2;
      allWithin = allWithin && within;
      std::printf("%-24s %7u %5d %7.3f ms | %8.2f%% %8.2f%% %8.2f%% | %8.2f%% %8.2f%% %8.2f%%%s\n", e.name, baud, n,
                  lineSeconds * 1e3, *hostLow, median(shares.host), *hostHigh, *low, median(shares.target), *high,
                  within ? "" : "  outside");
      std::fflush(stdout);
    }
  }
  return allWithin ? 0 : 3;
}
