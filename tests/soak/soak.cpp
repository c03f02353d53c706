// The soak: many sessions of erase, program, verify and read-back of random
// images against a simulated serial boot loader, with one of the simulated
// line's faults (drop, delay, garble, hang-up) or none chosen at random per
// session and sprung at a random point of its traffic. Checked for every
// session:
//  - a verify or a read that succeeds holds for the target's memory: the
//    target holds the image (verify), the image holds the target (read);
//  - every call returns within the time-outs it can meet plus one second.
// Crashes and leaks show under the sanitizer build (CI runs a short smoke).
//   kv_soak --family i|s [--sessions N] [--seed S]
// Prints one line per outcome kind with its count; exits 1 on a violation.
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capi/session.h"
#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "protocol/create_protocol.h"
#include "sim/pty_target.h"
#include "sim/serial_models.h"
#include "support/jvm.h"

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kProtocolDir = std::string(KV_TEST_SHARE_DIR) + "/protocols";

struct Family {
  const char* protocol;
  const char* target;
  const char* part;
  std::uint32_t flash;
};

enum class Fault { none, drop, delay, garble, hangUp };
const char* faultName(Fault f) {
  switch (f) {
    case Fault::none:
      return "none";
    case Fault::drop:
      return "drop";
    case Fault::delay:
      return "delay";
    case Fault::garble:
      return "garble";
    case Fault::hangUp:
      return "hang-up";
  }
  return "?";
}

void callHost(jobject host, const char* method, const std::string& argument) {
  test::callVoidWithString(host, method, argument);
  const std::string failure = test::takeJavaException();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", method, failure.c_str());
    std::exit(2);
  }
}

struct Soak {
  Family family;
  std::mt19937 random;
  std::map<std::string, long> outcomes;
  long violations = 0;

  void violation(const std::string& what) {
    ++violations;
    std::fprintf(stderr, "VIOLATION: %s\n", what.c_str());
  }

  // Runs the call and checks its time against its limit.
  int timed(const char* name, std::chrono::milliseconds limit, const std::function<int()>& call) {
    const auto start = Clock::now();
    const int result = call();
    const auto took = Clock::now() - start;
    if (took > limit + 1s) {
      violation(std::string(name) + " took " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
    }
    return result;
  }

  void session() {
    const Fault fault = static_cast<Fault>(std::uniform_int_distribution<int>(0, 4)(random));
    jobject host = test::startSession();
    if (!selectDriver(1)) std::exit(2);
    callHost(host, "parseXmlPartFile", family.part);
    callHost(host, "loadProtocolTable", family.protocol);
    createProtocol(family.protocol);
    auto target = std::make_unique<sim::PtyTarget>(sim::makeSerialModel(family.target, kProtocolDir));
    if (!openSerialPort(target->path(), 115200)) std::exit(2);
    setError(PASS);

    // A random image at a random place.
    const auto size = std::uniform_int_distribution<std::uint32_t>(1, 0x1800)(random);
    const auto low = std::uniform_int_distribution<std::uint32_t>(0, family.flash - size)(random);
    const std::uint32_t high = low + size - 1;
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const host::Device device = host::Drev(test::env()).device();
    {
      const auto write = device.bufferWriter();
      for (std::uint32_t i = 0; i < size; ++i) write(static_cast<std::int32_t>(low + i), image[i]);
    }

    // The fault springs once the target has taken a random share of the
    // characters the session sends (records of two digits a byte, the
    // commands and the read records around them), so that it lands in the
    // traffic rather than in a pause.
    const auto traffic = static_cast<std::size_t>(size) * 2 + (size / 128 + 2) * 11 + 60 + (size / 1024 + 2) * 2 * 21;
    const auto when = std::uniform_int_distribution<std::size_t>(0, traffic)(random);
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 7000)(random));
    const auto garbled = std::uniform_int_distribution<std::size_t>(1, 4)(random);
    std::atomic<bool> over{false};
    const std::size_t springAt = target->received().size() + when;
    std::thread saboteur([&, fault] {
      // A share the session never reaches springs nothing.
      while (!target->waitReceived(springAt, 20ms)) {
        if (over) return;
      }
      switch (fault) {
        case Fault::none:
          break;
        case Fault::drop:
          target->dropNextReply();
          break;
        case Fault::delay:
          target->delayNextReply(delay);
          break;
        case Fault::garble:
          target->garbleNextReply(garbled);
          break;
        case Fault::hangUp:
          (void)target->closeLine(5s);
          break;
      }
    });

    auto targetHolds = [&](const std::vector<std::uint8_t>& bytes) {
      return target->withModel([&](sim::TargetModel& m) {
        auto& model = dynamic_cast<sim::SerialBootLoader&>(m);
        for (std::uint32_t i = 0; i < size; ++i) {
          if (model.memory().read(sim::Memory::flash, low + i).value_or(0xFF) != bytes[i]) return false;
        }
        return true;
      });
    };

    std::string outcome = "clean";
    auto fail = [&](const char* step) {
      if (outcome == "clean") outcome = std::string(step) + " failed with " + std::to_string(lastError());
    };
    if (timed("sync", 1000ms, [] { return ispSyncTarget(); }) != 1) fail("sync");
    if (timed("erase", 10000ms, [] { return ispEraseDevice(); }) != 1) fail("erase");
    // The erase may read the boot loader's size on another memory: the host
    // selects the flash again, as after any operation that moves it.
    if (timed("select", 2000ms, [] { return ispSelectMemory(0); }) != 1) fail("select");
    // Two exchanges at most meet their time-out: a block and the closing step.
    if (timed("program", 4000ms, [&] { return ispProgramAddrRange(low, high, 0); }) != 1) fail("program");
    // A block read's 5 s, the settling 200 ms.
    if (timed("verify", 5200ms, [&] { return ispVerifyDevice(low, high); }) == 1) {
      if (!targetHolds(image)) violation("verify passed for data the target does not hold");
    } else {
      fail("verify");
    }
    {
      const auto write = device.bufferWriter();
      for (std::uint32_t i = 0; i < size; ++i) write(static_cast<std::int32_t>(low + i), image[i] ^ 0x5A);
    }
    if (timed("read", 5200ms, [&] { return ispReadDevice(low, high); }) == 1) {
      std::vector<std::uint8_t> read(size);
      for (std::uint32_t i = 0; i < size; ++i) read[i] = static_cast<std::uint8_t>(device.bufferData(low + i));
      if (!targetHolds(read)) violation("read passed with data the target does not hold");
    } else {
      fail("read");
    }
    over = true;
    saboteur.join();
    ++outcomes[std::string(faultName(fault)) + ": " + outcome];

    (void)awaitLateWorkers(70s);
    kv::session().protocol.reset();
    endSession();
    target.reset();
    test::env()->DeleteGlobalRef(host);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string family = "i";
  long sessions = 100;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--family") == 0) family = argv[i + 1];
    if (std::strcmp(argv[i], "--sessions") == 0) sessions = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }
  const Family families[] = {{"RS232_I00", "rs232-i00", "ZR4412EK", 0x10000},
                             {"RS232_S03", "rs232-s03", "ZR2164SD", 0x10000}};
  Soak soak{family == "s" ? families[1] : families[0], std::mt19937(seed), {}, 0};
  test::startJvm();
  for (long n = 0; n < sessions; ++n) soak.session();
  std::printf("family %s, %ld sessions, seed %u, %ld violations\n", soak.family.protocol, sessions, seed,
              soak.violations);
  for (const auto& [kind, count] : soak.outcomes) std::printf("%8ld  %s\n", count, kind.c_str());
  return soak.violations == 0 ? 0 : 1;
}
