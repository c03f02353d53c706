// A target that loses its power in the middle of a page, for the serial
// families and CAN through the serial-line adapter, through the C door: the
// session fails with the line's code, the page holds part of the new bytes
// and part of the old, and the next session (erase, program, verify) puts
// the whole image in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comm/open_serial.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "ops_rig.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "sim/can_adapter_target.h"
#include "sim/pty_target.h"
#include "sim/serial_models.h"
#include "support/engine_session.h"
#include "support/host_calls.h"
#include "support/host_image.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/shipped_protocols.h"

namespace kv::test {
namespace {

struct Family {
  const char* protocol;
  const char* part;
  const char* target;
  bool can;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.protocol; }

class PowerCut : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    const Family& f = GetParam();
    if (f.can) {
      auto model = sim::makeCanModel(f.target, protocolDir());
      ASSERT_NE(model, nullptr);
      memory_ = &model->node().memory();
      target_ = std::make_unique<sim::PtyTarget>(std::move(model));
    } else {
      auto model = sim::makeSerialModel(f.target, protocolDir());
      ASSERT_NE(model, nullptr);
      memory_ = &model->memory();
      target_ = std::make_unique<sim::PtyTarget>(std::move(model));
    }
  }

  void TearDown() override {
    if (host_ != nullptr) close();
    unsetenv("KVISP_CAN_SERIAL_DEVICE");
  }

  // A library session with the line open, the target met and the flash
  // selected.
  void open() {
    const Family& f = GetParam();
    unsetenv("KVISP_DRIVER_PATH");
    host_ = startEngineSession(f.can ? 3 : 1, f.part, f.protocol);
    if (f.can) {
      setenv("KVISP_CAN_SERIAL_DEVICE", target_->path().c_str(), 1);
      ASSERT_EQ(ispOpenCanPort(0, 500, 0), 1);
      ASSERT_EQ(ispSelectCanNode(1), 1);
    } else {
      ASSERT_TRUE(test::openSerialPort(target_->path(), 115200));
      ASSERT_EQ(ispSyncTarget(), 1);
    }
    test::setError(PASS);
  }

  void close() {
    endEngineSession(host_);
    host_ = nullptr;
  }

  std::vector<std::uint8_t> flash(std::uint32_t offset, std::size_t count) {
    return target_->withModel(
        [&](sim::TargetModel&) { return memoryBytes(*memory_, sim::Memory::flash, offset, count); });
  }

  template <class F>
  void withModel(F&& f) {
    target_->withModel([&](sim::TargetModel& m) {
      f(m);
      return 0;
    });
  }

  std::unique_ptr<sim::PtyTarget> target_;
  const sim::MemoryMap* memory_ = nullptr;
  jobject host_ = nullptr;
};

TEST_P(PowerCut, FailsTheSessionAndTheNextOneRecoversTheTarget) {
  constexpr std::uint32_t kLow = 0x4010;
  constexpr std::size_t kSize = 0x300;
  constexpr std::size_t kStored = 0x141;
  const auto image = pattern(kSize, 7);
  open();
  ASSERT_EQ(ispEraseDevice(), 1);
  ASSERT_EQ(ispSelectMemory(0), 1);
  writeHostImage(kLow, image);
  withModel([&](sim::TargetModel& m) { ASSERT_TRUE(m.cutPowerAfter(kStored)); });

  EXPECT_EQ(ispProgramAddrRange(kLow, kLow + kSize - 1, 0), 0);
  EXPECT_EQ(ispGetLastError(), TIMEOUT_ERROR) << ispGetLastErrorMssg();
  // The new bytes up to the cut, what the page held (erased) after it.
  auto expected = image;
  std::fill(expected.begin() + kStored, expected.end(), 0xFF);
  EXPECT_EQ(flash(kLow, kSize), expected);
  EXPECT_EQ(ispVerifyDevice(kLow, kLow + kSize - 1), 0);
  close();

  withModel([](sim::TargetModel& m) { m.restorePower(); });
  open();
  EXPECT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  writeHostImage(kLow, image);
  EXPECT_EQ(ispProgramAddrRange(kLow, kLow + kSize - 1, 0), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(ispVerifyDevice(kLow, kLow + kSize - 1), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(flash(kLow, kSize), image);
}

INSTANTIATE_TEST_SUITE_P(Families, PowerCut,
                         testing::Values(Family{"RS232_I00", "ZR4412EK", "rs232-i00", false},
                                         Family{"RS232_S03", "ZR2164SD", "rs232-s03", false},
                                         Family{"CAN_00", "ZC4064CA", "can-00", true}),
                         [](const auto& info) { return std::string(info.param.protocol); });

}  // namespace
}  // namespace kv::test
