// The soak: many sessions of erase, program, verify and read-back of random
// images against a simulated target, with one of the family's faults or none
// chosen at random per session and sprung at a random point of its traffic.
// The families: the serial boot loaders on a pty (i, s: drop, delay, garble,
// hang-up), the CAN node behind the serial-line adapter on a pty (can: no
// answer, wrong identifier, protected answer, adapter garbage, garble, a
// byte that takes late or never), the DFU device under umockdev through the
// real USB module (usb: short upload, no status, stall, silence, unplugging,
// busy); every family also has the power cut in the middle of a page. The CAN
// and USB families take their three protocols in turn. Checked for every
// session:
//  - a verify or a read that succeeds holds for the target's memory: the
//    target holds the image (verify), the image holds the target (read); a
//    garbled line carries no redundancy, so there the read is made twice, as
//    a host does, and only two reads that agree count;
//  - every call returns within the time-outs it can meet plus one second;
//  - after a power cut programming has failed, and the next session (erase,
//    program, verify) puts the whole image into the target.
// Crashes and leaks show under the sanitizer build (CI runs a short smoke).
//   kv_soak --family i|s|can|usb [--sessions N] [--seed S] [--minutes M]
//           [--first N] [--log-session N [--log-file PATH]]
// (usb under umockdev-wrapper). Each session draws from its own generator,
// seeded by S and its number, so that --first N --sessions N+1 runs session N
// alone, as it ran in the long run. --log-session writes the frame log of
// session N to PATH, by default soak-session-N.log. Prints one line per
// outcome kind with its count; exits 1 on a violation.
#include <jni.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "sim/can_adapter_target.h"
#include "sim/pty_target.h"
#include "sim/serial_models.h"
#include "sim/usb_dfu/dfu_models.h"
#include "sim/usb_dfu/usbfs_testbed.h"
#include "support/host_calls.h"
#include "support/host_image.h"
#include "support/jvm.h"
#include "support/session_access.h"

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

// What the fault of a session does, once it springs.
struct Fault {
  std::string name;
  std::function<void()> spring;
  // A line without redundancy: a read is trusted only when two agree.
  bool garbles = false;
  // The target's power went in the middle of programming.
  bool powerCut = false;
};

template <class T>
T pick(std::mt19937& random, T low, T high) {
  return std::uniform_int_distribution<T>(low, high)(random);
}

// One family's simulated target for one session: how a library session
// reaches it, the faults it can play, and what its memory holds. It outlives
// a library session, so that the next one finds what a fault left.
class Target {
 public:
  virtual ~Target() = default;
  // Opens the port of a library session to the target.
  virtual void connect() = 0;
  // The characters or requests the target has taken so far, and about how
  // many a session with an image of `size` bytes sends.
  [[nodiscard]] virtual std::size_t progress() const = 0;
  [[nodiscard]] virtual std::size_t traffic(std::uint32_t size) const = 0;
  // The fault chosen at random, ready to spring.
  virtual Fault fault(std::mt19937& random, std::uint32_t low, std::uint32_t size) = 0;
  // The power back after a cut (a person switched the target on again).
  virtual void restorePower() = 0;
  // The first call of a session: it meets the target.
  virtual int meet() = 0;
  // The flash bytes the target holds from `low`.
  [[nodiscard]] virtual std::vector<std::uint8_t> flash(std::uint32_t low, std::uint32_t count) = 0;
  // The longest wait one fault adds to a call, and the longest a call of the
  // session takes without one.
  std::chrono::milliseconds faultWait{0};
  std::chrono::milliseconds work{0};
};

std::vector<std::uint8_t> flashBytes(const sim::MemoryMap& memory, std::uint32_t low, std::uint32_t count) {
  return test::memoryBytes(memory, sim::Memory::flash, low, count);
}

// The power cut: told before the session, once some of the image's bytes
// have been stored.
template <class Cut>
Fault powerCut(std::mt19937& random, std::uint32_t size, Cut cut) {
  const auto stored = pick<std::size_t>(random, 0, size - 1);
  cut(stored);
  return {"power cut", [] {}, false, true};
}

// The serial boot loaders on a pty: the line's faults.
class SerialTarget : public Target {
 public:
  explicit SerialTarget(const Family& family)
      : pty_(std::make_unique<sim::PtyTarget>(sim::makeSerialModel(family.target, kProtocolDir))) {}
  void connect() override {
    if (!test::openSerialPort(pty_->path(), 115200)) std::exit(2);
  }
  std::size_t progress() const override { return pty_->received().size(); }
  // Records of two digits a byte, the commands and the read records around them.
  std::size_t traffic(std::uint32_t size) const override {
    return static_cast<std::size_t>(size) * 2 + (size / 128 + 2) * 11 + 60 + (size / 1024 + 2) * 2 * 21;
  }
  Fault fault(std::mt19937& random, std::uint32_t, std::uint32_t size) override {
    const auto delay = std::chrono::milliseconds(pick(random, 100, 7000));
    const auto garbled = pick<std::size_t>(random, 1, 4);
    sim::PtyTarget* t = pty_.get();
    switch (pick(random, 0, 5)) {
      case 1:
        return {"drop", [t] { t->dropNextReply(); }};
      case 2:
        return {"delay", [t, delay] { t->delayNextReply(delay); }};
      case 3:
        return {"garble", [t, garbled] { t->garbleNextReply(garbled); }, true};
      case 4:
        return {"hang-up", [t] { (void)t->closeLine(5s); }};
      case 5:
        return powerCut(random, size,
                        [t](std::size_t n) { t->withModel([n](sim::TargetModel& m) { return m.cutPowerAfter(n); }); });
      default:
        return {"none", [] {}};
    }
  }
  void restorePower() override {
    pty_->withModel([](sim::TargetModel& m) {
      m.restorePower();
      return 0;
    });
  }
  int meet() override { return ispSyncTarget(); }
  std::vector<std::uint8_t> flash(std::uint32_t low, std::uint32_t count) override {
    return pty_->withModel(
        [&](sim::TargetModel& m) { return flashBytes(dynamic_cast<sim::SerialBootLoader&>(m).memory(), low, count); });
  }

 private:
  std::unique_ptr<sim::PtyTarget> pty_;
};

// The serial-line CAN adapter on a pty with its node: the node's and the
// adapter's faults, and a byte that takes only after some tries or never.
class CanTarget : public Target {
 public:
  explicit CanTarget(const Family& family) {
    auto model = sim::makeCanModel(family.target, kProtocolDir);
    if (model == nullptr) std::exit(2);
    model_ = model.get();
    pty_ = std::make_unique<sim::PtyTarget>(std::move(model));
    // A frame's reply waits 5 s at most; the adapter's own answer three
    // command time-outs.
    faultWait = 5s;
  }
  ~CanTarget() override { unsetenv("KVISP_CAN_SERIAL_DEVICE"); }
  void connect() override {
    setenv("KVISP_CAN_SERIAL_DEVICE", pty_->path().c_str(), 1);
    if (ispOpenCanPort(0, 500, 0) != 1) {
      std::fprintf(stderr, "OpenCAN: %s\n", ispGetLastErrorMssg());
      std::exit(2);
    }
  }
  std::size_t progress() const override { return pty_->received().size(); }
  // A transmitted frame line for every 8 bytes programmed, read and
  // verified (about 17 characters each), and the commands around them.
  std::size_t traffic(std::uint32_t size) const override { return (size / 8 + 2) * 3 * 17 + 150; }
  Fault fault(std::mt19937& random, std::uint32_t low, std::uint32_t size) override {
    using F = sim::CanNode::Fault;
    const auto count = pick<std::size_t>(random, 1, 3);
    const auto address = low + pick<std::uint32_t>(random, 0, size - 1);
    const auto attempts = pick<std::size_t>(random, 0, 5);
    auto node = [this](auto f) {
      return [this, f] { pty_->withModel([&](sim::TargetModel&) { f(model_->node()); }); };
    };
    switch (pick(random, 0, 7)) {
      case 1:
        return {"no answer", node([count](sim::CanNode& n) { n.answerNext(F::nothing, count); })};
      case 2:
        return {"wrong identifier", node([count](sim::CanNode& n) { n.answerNext(F::wrongId, count); })};
      case 3:
        return {"protected answer", node([count](sim::CanNode& n) { n.answerNext(F::protected_, count); })};
      case 4:
        return {"adapter garbage",
                [this, count] { pty_->withModel([&](sim::TargetModel&) { model_->answerGarbage(count); }); }};
      case 5: {
        // Told before the session starts: 0 tries means a byte that never takes.
        const std::size_t tries = attempts == 0 ? SIZE_MAX : attempts;
        pty_->withModel([&](sim::TargetModel&) { model_->node().failProgramming(sim::Memory::flash, address, tries); });
        return {tries == SIZE_MAX ? "stubborn byte (never)" : "stubborn byte (some tries)", [] {}};
      }
      case 6: {
        sim::PtyTarget* t = pty_.get();
        return {"garble", [t, count] { t->garbleNextReply(count); }, true};
      }
      case 7:
        return powerCut(random, size, [this](std::size_t n) {
          pty_->withModel([n](sim::TargetModel& m) { return m.cutPowerAfter(n); });
        });
      default:
        return {"none", [] {}};
    }
  }
  void restorePower() override {
    pty_->withModel([](sim::TargetModel& m) {
      m.restorePower();
      return 0;
    });
  }
  int meet() override {
    if (ispSelectCanNode(1) != 1) return 0;
    return ispSelectMemory(0);
  }
  std::vector<std::uint8_t> flash(std::uint32_t low, std::uint32_t count) override {
    return pty_->withModel([&](sim::TargetModel&) { return flashBytes(model_->node().memory(), low, count); });
  }

 private:
  std::unique_ptr<sim::PtyTarget> pty_;
  sim::SerialCanAdapterTarget* model_ = nullptr;
};

// One testbed for the whole run: umockdev keeps what a testbed takes until
// the process ends.
sim::UsbfsTestbed& usbTestbed() {
  static sim::UsbfsTestbed testbed;
  return testbed;
}

// The simulated DFU device in the umockdev testbed, reached through the real
// USB module and libusb: the device's faults. Each family's device has its
// own address, where each session plugs a new one in.
class UsbTarget : public Target {
 public:
  UsbTarget(const Family& family, std::uint8_t address) {
    auto model = sim::makeDfuModel(family.target, kProtocolDir);
    if (!model) std::exit(2);
    bootLoader_ = model->bootLoader;
    model->identity.address = address;
    usbTestbed().add(model->identity, model->bootLoader);
    // A request never answered waits out the module's 5 s.
    faultWait = 5s;
  }
  void connect() override {
    session().bootloaderSize = 0;
    if (ispOpenUsbPort() != 1) {
      std::fprintf(stderr, "OpenUSB: %s\n", ispGetLastErrorMssg());
      std::exit(2);
    }
  }
  std::size_t progress() const override { return bootLoader_->downloads().size(); }
  // The downloads: program frames, read and verify commands, the selections
  // around them (status requests and uploads not counted).
  std::size_t traffic(std::uint32_t size) const override { return size / 256 + 8; }
  Fault fault(std::mt19937& random, std::uint32_t, std::uint32_t size) override {
    using F = sim::DfuBootLoader::Fault;
    const int count = pick(random, 1, 12);
    auto inject = [this](F f, int n) { return [this, f, n] { bootLoader_->inject(f, n); }; };
    switch (pick(random, 0, 7)) {
      case 1:
        return {"short upload", inject(F::shortUpload, 1)};
      case 2:
        return {"no status", inject(F::noStatus, count)};
      case 3:
        return {"stall", inject(F::stall, 1)};
      case 4:
        return {"silence", inject(F::silent, 1)};
      case 5:
        return {"unplugging", inject(F::gone, 1)};
      case 6:
        return {"busy", inject(F::busy, count)};
      case 7:
        return powerCut(random, size, [this](std::size_t n) { bootLoader_->cutPowerAfter(n); });
      default:
        return {"none", [] {}};
    }
  }
  // The testbed powers the device again when the next session opens it.
  void restorePower() override {}
  int meet() override { return ispSelectMemory(0); }
  std::vector<std::uint8_t> flash(std::uint32_t low, std::uint32_t count) override {
    return bootLoader_->with([&](const sim::MemoryMap& memory) { return flashBytes(memory, low, count); });
  }

 private:
  std::shared_ptr<sim::DfuBootLoader> bootLoader_;
};

enum class Kind { serial, can, usb };

struct Soak {
  Kind kind;
  std::string name;              // as --family gives it
  std::vector<Family> families;  // one a session, in turn
  unsigned seed;
  std::uint32_t maxSize;
  std::map<std::string, long> outcomes;
  long violations = 0;
  long number = 0;
  // The session whose frames go to `logPath` (-1: none).
  long logSession = -1;
  std::string logPath;

  void violation(const Family& family, const std::string& fault, const std::string& what) {
    ++violations;
    std::fprintf(stderr,
                 "VIOLATION: session %ld (%s, %s): %s (again: kv_soak --family %s --seed %u --first %ld "
                 "--sessions %ld)\n",
                 number, family.protocol, fault.c_str(), what.c_str(), name.c_str(), seed, number, number + 1);
  }

  void writeLog(jobject host, const Family& family, const std::string& fault, const std::string& outcome) const {
    ispSetDebugMode(0);
    std::FILE* file = std::fopen(logPath.c_str(), "w");
    if (file == nullptr) {
      std::fprintf(stderr, "%s: %s\n", logPath.c_str(), std::strerror(errno));
      return;
    }
    std::fprintf(file, "session %ld (%s, %s): %s\n", number, family.protocol, fault.c_str(), outcome.c_str());
    const std::string log = test::callString(host, "log");
    std::fwrite(log.data(), 1, log.size(), file);
    std::fclose(file);
    std::fprintf(stderr, "the frames of session %ld are in %s\n", number, logPath.c_str());
  }

  std::unique_ptr<Target> makeTarget(const Family& family) const {
    switch (kind) {
      case Kind::serial:
        return std::make_unique<SerialTarget>(family);
      case Kind::can:
        return std::make_unique<CanTarget>(family);
      case Kind::usb:
        break;
    }
    const auto index = static_cast<std::size_t>(&family - families.data());
    return std::make_unique<UsbTarget>(family, static_cast<std::uint8_t>(2 + index));
  }

  // A library session with its port open to the target; its host object.
  jobject open(const Family& family, Target& target, bool logged) const {
    // The logged session's frames gather in the host's log, kept off the
    // soak's own output.
    jobject host = test::startSession("com/kavro/drev/testing/RecordingDrev", logged);
    if (logged) ispSetDebugMode(1);
    if (!test::selectDriver(kind == Kind::serial ? 1 : kind == Kind::usb ? 2 : 3)) std::exit(2);
    test::callHostOrExit(host, "parseXmlPartFile", family.part);
    test::callHostOrExit(host, "loadProtocolTable", family.protocol);
    createProtocol(family.protocol);
    target.connect();
    test::setError(PASS);
    return host;
  }

  static void close(jobject host) {
    (void)awaitLateWorkers(70s);
    kv::session().protocol.reset();
    // The module lets go of the device before its target goes.
    endSession();
    test::env()->DeleteGlobalRef(host);
  }

  static void putImage(std::uint32_t low, std::vector<std::uint8_t> image, std::uint8_t mask) {
    for (auto& b : image) b ^= mask;
    test::writeHostImage(low, image);
  }

  void session() {
    std::seed_seq sequence{seed, static_cast<unsigned>(number), static_cast<unsigned>(number >> 32)};
    std::mt19937 random(sequence);
    const Family& family = families[static_cast<std::size_t>(number) % families.size()];
    const bool logged = number == logSession;
    std::unique_ptr<Target> target = makeTarget(family);
    jobject host = open(family, *target, logged);

    // A random image at a random place (above any boot-loader area).
    const std::uint32_t floor = kind == Kind::serial ? 0 : 0x2000;
    const auto size = pick<std::uint32_t>(random, 1, maxSize);
    const auto low = pick<std::uint32_t>(random, floor, family.flash - size);
    const std::uint32_t high = low + size - 1;
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    putImage(low, image, 0);

    // The fault springs once the target has taken a random share of what the
    // session sends, so that it lands in the traffic rather than in a pause.
    const Fault fault = target->fault(random, low, size);
    const std::size_t springAt = target->progress() + pick<std::size_t>(random, 0, target->traffic(size));
    std::atomic<bool> over{false};
    std::thread saboteur([&] {
      // A share the session never reaches springs nothing.
      while (target->progress() < springAt) {
        if (over) return;
        std::this_thread::sleep_for(5ms);
      }
      fault.spring();
      if (logged) ispDataLog(("\n--- the fault springs: " + fault.name + "\n").c_str());
    });

    auto timed = [&](const char* step, std::chrono::milliseconds limit, const std::function<int()>& call) {
      const auto start = Clock::now();
      const int result = call();
      const auto took = Clock::now() - start;
      if (took > limit + 1s) {
        violation(family, fault.name,
                  std::string(step) + " took " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
      }
      return result;
    };
    // A call of another family meets at most one fault: its wait, and the
    // call's own work.
    auto limit = [&](std::chrono::milliseconds serial) {
      return kind == Kind::serial ? serial : target->faultWait + target->work;
    };
    target->work = kind == Kind::usb ? 2s : std::chrono::milliseconds(2000 + size * 2);

    // Where the bytes and the target's first differ, and how.
    auto difference = [&](const std::vector<std::uint8_t>& bytes) -> std::optional<std::string> {
      const auto held = target->flash(low, size);
      for (std::uint32_t i = 0; i < size; ++i) {
        if (held[i] == bytes[i]) continue;
        char text[120];
        std::snprintf(text, sizeof text, " (range 0x%X-0x%X, at 0x%X: host 0x%02X, target 0x%02X, image 0x%02X)", low,
                      high, low + i, bytes[i], held[i], image[i]);
        return text;
      }
      return std::nullopt;
    };
    std::string outcome = "clean";
    auto fail = [&](const std::string& step) {
      if (outcome == "clean") outcome = step + " failed with " + std::to_string(test::lastError());
    };
    const char* meeting = kind == Kind::serial ? "sync" : kind == Kind::can ? "select node" : "select memory";
    // Erase, select the flash again (the erase may read the boot loader's
    // size on another memory, as after any operation that moves it),
    // program, verify: what a session and the one after a power cut do.
    auto write = [&](const std::string& prefix) {
      if (timed(meeting, limit(1000ms), [&] { return target->meet(); }) != 1) fail(prefix + meeting);
      if (timed("erase", limit(10000ms), [] { return ispEraseDevice(); }) != 1) fail(prefix + "erase");
      if (timed("select", limit(2000ms), [] { return ispSelectMemory(0); }) != 1) fail(prefix + "select");
      // Two exchanges at most meet their time-out: a block and the closing step.
      const int programmed = timed("program", limit(4000ms), [&] { return ispProgramAddrRange(low, high, 0); });
      if (programmed != 1) fail(prefix + "program");
      // A block read's 5 s, the settling 200 ms.
      if (timed("verify", limit(5200ms), [&] { return ispVerifyDevice(low, high); }) == 1) {
        if (const auto at = difference(image))
          violation(family, fault.name, prefix + "verify passed for data the target does not hold" + *at);
      } else {
        fail(prefix + "verify");
      }
      return programmed == 1;
    };
    if (write("") && fault.powerCut) {
      violation(family, fault.name, "programming passed though the power went in the middle of it");
    }
    putImage(low, image, 0x5A);
    auto read = [&]() -> std::optional<std::vector<std::uint8_t>> {
      if (timed("read", limit(5200ms), [&] { return ispReadDevice(low, high); }) != 1) return std::nullopt;
      return test::readHostImage(low, size);
    };
    if (auto first = read()) {
      std::optional<std::vector<std::uint8_t>> agreed = first;
      if (fault.garbles) {
        putImage(low, image, 0xA5);
        const auto second = read();
        if (!second) {
          agreed.reset();
          fail("second read");
        } else if (*second != *first) {
          agreed.reset();
          if (outcome == "clean") outcome = "the two reads differ";
        }
      }
      if (agreed) {
        if (const auto at = difference(*agreed))
          violation(family, fault.name,
                    std::string(fault.garbles ? "two reads agreed" : "read passed") +
                        " with data the target does not hold" + *at);
      }
    } else {
      fail("read");
    }
    over = true;
    saboteur.join();
    if (logged) writeLog(host, family, fault.name, outcome);
    close(host);

    if (fault.powerCut) {
      // The power back, the next session must put the whole image in.
      target->restorePower();
      const std::string failed = outcome;
      outcome = "clean";
      host = open(family, *target, false);
      putImage(low, image, 0);
      if (!write("after it: ") || outcome != "clean") {
        violation(family, fault.name, "the session after it did not recover the target: " + outcome);
      } else if (const auto at = difference(image)) {
        violation(family, fault.name, "the session after it left the target without the image" + *at);
      }
      close(host);
      outcome = failed + (outcome == "clean" ? ", recovered" : ", " + outcome);
    }
    ++outcomes[fault.name + ": " + outcome];
    target.reset();
    ++number;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string family = "i";
  long sessions = 100;
  unsigned seed = 1;
  long minutes = 0;
  long first = 0;
  long logSession = -1;
  std::string logPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--family") == 0) family = argv[i + 1];
    if (std::strcmp(argv[i], "--sessions") == 0) sessions = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--first") == 0) first = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--log-session") == 0) logSession = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--log-file") == 0) logPath = argv[i + 1];
  }
  Soak soak{Kind::serial,
            family,
            {},
            seed,
            0x1800,
            {},
            0,
            0,
            logSession,
            logPath.empty() ? "soak-session-" + std::to_string(logSession) + ".log" : logPath};
  if (family == "i") {
    soak.families = {{"RS232_I00", "rs232-i00", "ZR4412EK", 0x10000}};
  } else if (family == "s") {
    soak.families = {{"RS232_S03", "rs232-s03", "ZR2164SD", 0x10000}};
  } else if (family == "can") {
    // Eight data bytes a frame: smaller images keep a session short.
    soak.kind = Kind::can;
    soak.maxSize = 0x600;
    soak.families = {{"CAN_00", "can-00", "ZC4064CA", 0x10000},
                     {"CAN_01", "can-01", "ZC5128CB", 0x20000},
                     {"CAN_02", "can-02", "ZC4032CC", 0x8000}};
  } else if (family == "usb") {
    if (!sim::UsbfsTestbed::available()) {
      std::fprintf(stderr, "the USB family runs under umockdev-wrapper\n");
      return 2;
    }
    soak.kind = Kind::usb;
    soak.families = {{"USB_DFU_00", "usb-dfu-00", "ZR4412EK", 0x10000},
                     {"USB_DFU_01", "usb-dfu-01", "QM7128RB", 0x20000},
                     {"USB_DFU_02", "usb-dfu-02", "VX3256CM", 0x40000}};
  } else {
    std::fprintf(stderr, "--family i|s|can|usb\n");
    return 2;
  }
  unsetenv("KVISP_DRIVER_PATH");
  unsetenv("KVISP_USB_DEVICE");
  test::startJvm();
  soak.number = first;
  // With --minutes, no session starts after them.
  const auto end = Clock::now() + std::chrono::minutes(minutes);
  long run = 0;
  while (soak.number < sessions && (minutes == 0 || Clock::now() < end)) {
    soak.session();
    ++run;
  }
  std::string names;
  for (const auto& f : soak.families) names += (names.empty() ? "" : "+") + std::string(f.protocol);
  std::printf("family %s, %ld sessions, seed %u, %ld violations\n", names.c_str(), run, seed, soak.violations);
  for (const auto& [kind, count] : soak.outcomes) std::printf("%8ld  %s\n", count, kind.c_str());
  return soak.violations == 0 ? 0 : 1;
}
