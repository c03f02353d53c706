// The simulated line alone: how many characters a throttled PtyTarget passes
// per second in each direction, against the nominal rate (baud / 10).
//   bench_sim_line [SECONDS_PER_RUN] [RUNS]
// Each run moves SECONDS_PER_RUN seconds' worth of characters one way: from
// the host's side of the pty into the target (the target's reading), then
// from the target out to the host (its writing). The host writes and reads
// as a serial module does, the whole text in one write, reads as it comes.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_target.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes every byte and answers nothing.
class Sink : public kv::sim::TargetModel {
 public:
  void receive(std::string_view, kv::sim::Replies&) override {}
};

int openHost(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("open");
    std::exit(1);
  }
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Seconds for the target to take `count` characters written at once.
double inbound(unsigned baud, std::size_t count) {
  kv::sim::PtyTarget target(std::make_unique<Sink>(), {baud});
  const int fd = openHost(target.path());
  const std::string text(count, 'U');
  const auto start = Clock::now();
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  const bool all = target.waitReceived(count, std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  ::close(fd);
  return all ? seconds : -1.0;
}

// Seconds for the host to read `count` characters the target sends.
double outbound(unsigned baud, std::size_t count) {
  kv::sim::PtyTarget target(std::make_unique<Sink>(), {baud});
  const int fd = openHost(target.path());
  std::vector<char> buffer(65536);
  const auto start = Clock::now();
  target.send(std::string(count, 'U'));
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return got == count ? seconds : -1.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const double perRun = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("%-8s %-9s %10s %10s %12s %8s\n", "baud", "direction", "chars", "seconds", "chars/s", "nominal");
  for (const unsigned baud : {9600U, 57600U, 115200U, 460800U}) {
    const double rate = baud / 10.0;
    const auto count = static_cast<std::size_t>(rate * perRun);
    for (const bool in : {true, false}) {
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) times.push_back(in ? inbound(baud, count) : outbound(baud, count));
      const double t = median(times);
      std::printf("%-8u %-9s %10zu %10.4f %12.1f %7.2f%%\n", baud, in ? "in" : "out", count, t, count / t,
                  100.0 * count / t / rate);
    }
  }
  return 0;
}
