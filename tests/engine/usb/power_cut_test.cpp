// A DFU device that loses its power in the middle of a page, through the
// real module and libusb: the session fails with the USB codes, the page
// holds part of the new bytes and part of the old, and the next session
// (which finds the device powered again when it opens it) puts the whole
// image in.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "frame/worker.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/engine_session.h"
#include "support/env_var.h"
#include "support/host_calls.h"
#include "support/host_image.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "usb_device.h"

namespace kv::test {
namespace {

struct Family {
  const char* protocol;
  const char* part;
  const char* target;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.protocol; }

class UsbPowerCut : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::UsbfsTestbed::available()) << "run under umockdev-wrapper";
    device_ = std::make_unique<SimulatedDevice>(GetParam().target);
  }
  void TearDown() override {
    if (host_ != nullptr) close();
  }

  void open() {
    host_ = startEngineSession(2, GetParam().part, GetParam().protocol);
    ASSERT_EQ(ispOpenUsbPort(), 1) << ispGetLastErrorMssg();
    test::setError(PASS);
  }
  // The module lets go of the device before its testbed goes.
  void close() {
    endEngineSession(host_);
    host_ = nullptr;
  }

  std::vector<std::uint8_t> flash(std::uint32_t offset, std::size_t count) {
    return device_->bootLoader().with(
        [&](sim::MemoryMap& memory) { return memoryBytes(memory, sim::Memory::flash, offset, count); });
  }

  EnvVar noDriverPath_{"KVISP_DRIVER_PATH", nullptr};
  EnvVar noSelection_{"KVISP_USB_DEVICE", nullptr};
  std::unique_ptr<SimulatedDevice> device_;
  jobject host_ = nullptr;
};

TEST_P(UsbPowerCut, FailsTheSessionAndTheNextOneRecoversTheDevice) {
  constexpr std::uint32_t kLow = 0x4010;
  constexpr std::uint32_t kHigh = 0x460F;
  constexpr std::size_t kStored = 0x2A1;
  std::vector<std::uint8_t> image(kHigh - kLow + 1);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  open();
  ASSERT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  writeHostImage(kLow, image);
  device_->bootLoader().cutPowerAfter(kStored);

  EXPECT_EQ(ispProgramAddrRange(kLow, kHigh, 0), 0);
  const int code = ispGetLastError();
  EXPECT_TRUE(code == CANNOT_WRITE_USB || code == CANNOT_READ_USB) << code;
  auto expected = image;
  std::fill(expected.begin() + kStored, expected.end(), 0xFF);
  EXPECT_EQ(flash(kLow, image.size()), expected);
  EXPECT_EQ(ispVerifyDevice(kLow, kHigh), 0);
  close();

  open();
  EXPECT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
  writeHostImage(kLow, image);
  EXPECT_EQ(ispProgramAddrRange(kLow, kHigh, 0), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispVerifyDevice(kLow, kHigh), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(flash(kLow, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(Families, UsbPowerCut,
                         testing::Values(Family{"USB_DFU_00", "ZR4412EK", "usb-dfu-00"},
                                         Family{"USB_DFU_01", "QM7128RB", "usb-dfu-01"},
                                         Family{"USB_DFU_02", "VX3256CM", "usb-dfu-02"}),
                         [](const auto& info) { return std::string(info.param.protocol); });

}  // namespace
}  // namespace kv::test
