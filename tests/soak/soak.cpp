// The soak: many sessions of erase, program, verify and read-back of random
// images against a simulated target, with one of the family's faults or none
// chosen at random per session and sprung at a random point of its traffic.
// The families: the serial boot loaders on a pty (i, s: drop, delay, garble,
// hang-up), the CAN node behind the serial-line adapter on a pty (can: no
// answer, wrong identifier, protected answer, adapter garbage, a byte that
// takes late or never), the DFU device under umockdev through the real USB
// module (usb: short upload, no status, stall, silence, unplugging, busy);
// the CAN and USB families take their three protocols in turn. Checked for
// every session:
//  - a verify or a read that succeeds holds for the target's memory: the
//    target holds the image (verify), the image holds the target (read);
//  - every call returns within the time-outs it can meet plus one second.
// Crashes and leaks show under the sanitizer build (CI runs a short smoke).
//   kv_soak --family i|s|can|usb [--sessions N] [--seed S] [--minutes M]
// (usb under umockdev-wrapper). Prints one line per outcome kind with its
// count; exits 1 on a violation.
#include <jni.h>

#include <atomic>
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
};

// One family's simulated target for one session: how the session reaches it,
// the faults it can play, and what its memory holds.
class Target {
 public:
  virtual ~Target() = default;
  // The characters or requests the target has taken so far, and about how
  // many a session with an image of `size` bytes sends.
  [[nodiscard]] virtual std::size_t progress() const = 0;
  [[nodiscard]] virtual std::size_t traffic(std::uint32_t size) const = 0;
  // The fault chosen at random, ready to spring.
  virtual Fault fault(std::mt19937& random, std::uint32_t low, std::uint32_t size) = 0;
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
  std::vector<std::uint8_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = memory.read(sim::Memory::flash, low + i).value_or(0xFF);
  return bytes;
}

template <class T>
T pick(std::mt19937& random, T low, T high) {
  return std::uniform_int_distribution<T>(low, high)(random);
}

// The serial boot loaders on a pty: the line's faults.
class SerialTarget : public Target {
 public:
  explicit SerialTarget(const Family& family)
      : pty_(std::make_unique<sim::PtyTarget>(sim::makeSerialModel(family.target, kProtocolDir))) {
    if (!test::openSerialPort(pty_->path(), 115200)) std::exit(2);
  }
  std::size_t progress() const override { return pty_->received().size(); }
  // Records of two digits a byte, the commands and the read records around them.
  std::size_t traffic(std::uint32_t size) const override {
    return static_cast<std::size_t>(size) * 2 + (size / 128 + 2) * 11 + 60 + (size / 1024 + 2) * 2 * 21;
  }
  Fault fault(std::mt19937& random, std::uint32_t, std::uint32_t) override {
    const auto delay = std::chrono::milliseconds(pick(random, 100, 7000));
    const auto garbled = pick<std::size_t>(random, 1, 4);
    sim::PtyTarget* t = pty_.get();
    switch (pick(random, 0, 4)) {
      case 1:
        return {"drop", [t] { t->dropNextReply(); }};
      case 2:
        return {"delay", [t, delay] { t->delayNextReply(delay); }};
      case 3:
        return {"garble", [t, garbled] { t->garbleNextReply(garbled); }};
      case 4:
        return {"hang-up", [t] { (void)t->closeLine(5s); }};
      default:
        return {"none", [] {}};
    }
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
    setenv("KVISP_CAN_SERIAL_DEVICE", pty_->path().c_str(), 1);
    if (ispOpenCanPort(0, 500, 0) != 1) {
      std::fprintf(stderr, "OpenCAN: %s\n", ispGetLastErrorMssg());
      std::exit(2);
    }
    // A frame's reply waits 5 s at most; the adapter's own answer three
    // command time-outs.
    faultWait = 5s;
  }
  ~CanTarget() override { unsetenv("KVISP_CAN_SERIAL_DEVICE"); }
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
    switch (pick(random, 0, 5)) {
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
      default:
        return {"none", [] {}};
    }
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

// The simulated DFU device in a umockdev testbed, reached through the real
// USB module and libusb: the device's faults.
class UsbTarget : public Target {
 public:
  explicit UsbTarget(const Family& family) {
    auto model = sim::makeDfuModel(family.target, kProtocolDir);
    if (!model) std::exit(2);
    bootLoader_ = model->bootLoader;
    testbed_.add(model->identity, model->bootLoader);
    session().bootloaderSize = 0;
    if (ispOpenUsbPort() != 1) {
      std::fprintf(stderr, "OpenUSB: %s\n", ispGetLastErrorMssg());
      std::exit(2);
    }
    // A request never answered waits out the module's 5 s.
    faultWait = 5s;
  }
  std::size_t progress() const override { return bootLoader_->downloads().size(); }
  // The downloads: program frames, read and verify commands, the selections
  // around them (status requests and uploads not counted).
  std::size_t traffic(std::uint32_t size) const override { return size / 256 + 8; }
  Fault fault(std::mt19937& random, std::uint32_t, std::uint32_t) override {
    using F = sim::DfuBootLoader::Fault;
    const int count = pick(random, 1, 12);
    auto inject = [this](F f, int n) { return [this, f, n] { bootLoader_->inject(f, n); }; };
    switch (pick(random, 0, 6)) {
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
      default:
        return {"none", [] {}};
    }
  }
  int meet() override { return ispSelectMemory(0); }
  std::vector<std::uint8_t> flash(std::uint32_t low, std::uint32_t count) override {
    return bootLoader_->with([&](const sim::MemoryMap& memory) { return flashBytes(memory, low, count); });
  }

 private:
  sim::UsbfsTestbed testbed_;
  std::shared_ptr<sim::DfuBootLoader> bootLoader_;
};

enum class Kind { serial, can, usb };

struct Soak {
  Kind kind;
  std::vector<Family> families;  // one a session, in turn
  std::mt19937 random;
  std::uint32_t maxSize;
  std::map<std::string, long> outcomes;
  long violations = 0;
  long number = 0;

  void violation(const Family& family, const std::string& fault, const std::string& what) {
    ++violations;
    std::fprintf(stderr, "VIOLATION: session %ld (%s, %s): %s\n", number, family.protocol, fault.c_str(), what.c_str());
  }

  void session() {
    const Family& family = families[static_cast<std::size_t>(number) % families.size()];
    jobject host = test::startSession();
    if (!test::selectDriver(kind == Kind::serial ? 1 : kind == Kind::usb ? 2 : 3)) std::exit(2);
    test::callHostOrExit(host, "parseXmlPartFile", family.part);
    test::callHostOrExit(host, "loadProtocolTable", family.protocol);
    createProtocol(family.protocol);
    std::unique_ptr<Target> target;
    switch (kind) {
      case Kind::serial:
        target = std::make_unique<SerialTarget>(family);
        break;
      case Kind::can:
        target = std::make_unique<CanTarget>(family);
        break;
      case Kind::usb:
        target = std::make_unique<UsbTarget>(family);
        break;
    }
    test::setError(PASS);

    // A random image at a random place (above any boot-loader area).
    const std::uint32_t floor = kind == Kind::serial ? 0 : 0x2000;
    const auto size = pick<std::uint32_t>(random, 1, maxSize);
    const auto low = pick<std::uint32_t>(random, floor, family.flash - size);
    const std::uint32_t high = low + size - 1;
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const host::Device device = test::drev(test::env()).device();
    {
      const auto write = device.bufferWriter();
      for (std::uint32_t i = 0; i < size; ++i) write(static_cast<std::int32_t>(low + i), image[i]);
    }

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
    });

    auto timed = [&](const char* name, std::chrono::milliseconds limit, const std::function<int()>& call) {
      const auto start = Clock::now();
      const int result = call();
      const auto took = Clock::now() - start;
      if (took > limit + 1s) {
        violation(family, fault.name,
                  std::string(name) + " took " +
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
    auto fail = [&](const char* step) {
      if (outcome == "clean") outcome = std::string(step) + " failed with " + std::to_string(test::lastError());
    };
    const char* meeting = kind == Kind::serial ? "sync" : kind == Kind::can ? "select node" : "select memory";
    if (timed(meeting, limit(1000ms), [&] { return target->meet(); }) != 1) fail(meeting);
    if (timed("erase", limit(10000ms), [] { return ispEraseDevice(); }) != 1) fail("erase");
    // The erase may read the boot loader's size on another memory: the host
    // selects the flash again, as after any operation that moves it.
    if (timed("select", limit(2000ms), [] { return ispSelectMemory(0); }) != 1) fail("select");
    // Two exchanges at most meet their time-out: a block and the closing step.
    if (timed("program", limit(4000ms), [&] { return ispProgramAddrRange(low, high, 0); }) != 1) fail("program");
    // A block read's 5 s, the settling 200 ms.
    if (timed("verify", limit(5200ms), [&] { return ispVerifyDevice(low, high); }) == 1) {
      if (const auto at = difference(image))
        violation(family, fault.name, "verify passed for data the target does not hold" + *at);
    } else {
      fail("verify");
    }
    {
      const auto write = device.bufferWriter();
      for (std::uint32_t i = 0; i < size; ++i) write(static_cast<std::int32_t>(low + i), image[i] ^ 0x5A);
    }
    if (timed("read", limit(5200ms), [&] { return ispReadDevice(low, high); }) == 1) {
      std::vector<std::uint8_t> read(size);
      for (std::uint32_t i = 0; i < size; ++i) read[i] = static_cast<std::uint8_t>(device.bufferData(low + i));
      if (const auto at = difference(read))
        violation(family, fault.name, "read passed with data the target does not hold" + *at);
    } else {
      fail("read");
    }
    over = true;
    saboteur.join();
    ++outcomes[fault.name + ": " + outcome];

    (void)awaitLateWorkers(70s);
    kv::session().protocol.reset();
    // The module lets go of the device before its target goes.
    endSession();
    target.reset();
    test::env()->DeleteGlobalRef(host);
    ++number;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string family = "i";
  long sessions = 100;
  unsigned seed = 1;
  long minutes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--family") == 0) family = argv[i + 1];
    if (std::strcmp(argv[i], "--sessions") == 0) sessions = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }
  Soak soak{Kind::serial, {}, std::mt19937(seed), 0x1800, {}, 0, 0};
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
  // With --minutes, no session starts after them.
  const auto end = Clock::now() + std::chrono::minutes(minutes);
  while (soak.number < sessions && (minutes == 0 || Clock::now() < end)) soak.session();
  std::string names;
  for (const auto& f : soak.families) names += (names.empty() ? "" : "+") + std::string(f.protocol);
  std::printf("family %s, %ld sessions, seed %u, %ld violations\n", names.c_str(), soak.number, seed, soak.violations);
  for (const auto& [kind, count] : soak.outcomes) std::printf("%8ld  %s\n", count, kind.c_str());
  return soak.violations == 0 ? 0 : 1;
}
