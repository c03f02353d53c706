// The simulated DFU device's time, when asked for: whole 1 ms frames a
// control transfer, and a flash write the next request waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "drivers/usb_dfu/dfu_requests.h"
#include "sim/usb_dfu/dfu_models.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;
using sim::DfuBootLoader;

TEST(DfuTime, AControlTransferTakesTheFramesItsBytesNeed) {
  // 45 bytes of the bus's own, 13 more for each data packet after the first,
  // 1500 bytes a frame.
  EXPECT_EQ(DfuBootLoader::framesOf(0), 1);
  EXPECT_EQ(DfuBootLoader::framesOf(6), 1);
  EXPECT_EQ(DfuBootLoader::framesOf(1024), 1);  // 45 + 1024 + 15 x 13
  EXPECT_EQ(DfuBootLoader::framesOf(1200), 1);  // 45 + 1200 + 18 x 13 = 1479
  EXPECT_EQ(DfuBootLoader::framesOf(1220), 2);  // 45 + 1220 + 19 x 13 = 1512
  EXPECT_EQ(DfuBootLoader::framesOf(2048), 2);
}

// A download that programs two flash pages: the status after it comes only
// once both are written; the model counts the frames and the writes.
TEST(DfuTime, TheStatusAfterAProgrammingWaitsForTheFlash) {
  auto model = sim::makeDfuModel("usb-dfu-02", KV_TEST_SHARE_DIR "/protocols");
  ASSERT_TRUE(model);
  DfuBootLoader& device = *model->bootLoader;
  device.timed(true);
  // "program_start" 01 00, low 0000, high 00FF, zeros to the 64-byte header,
  // then 256 bytes: pages 0 and 1.
  std::vector<std::uint8_t> frame{0x01, 0x00, 0x00, 0x00, 0x00, 0xFF};
  frame.resize(64, 0);
  frame.resize(64 + 256, 0x5A);
  const auto start = Clock::now();
  std::optional<Clock::time_point> downloaded;
  const auto answer = device.control(
      dfu::setupOf(dfu::Request::download, 2, 0, static_cast<std::uint16_t>(frame.size())), frame, downloaded);
  ASSERT_FALSE(answer.stall);
  ASSERT_TRUE(downloaded);
  EXPECT_GE(*downloaded - start, DfuBootLoader::kFrame);
  std::optional<Clock::time_point> status;
  const auto reply = device.control(dfu::setupOf(dfu::Request::getStatus, 0, 0, 6), {}, status);
  ASSERT_EQ(reply.data.size(), 6U);
  EXPECT_EQ(reply.data[0], 0) << "the programming went through";
  ASSERT_TRUE(status);
  EXPECT_GE(*status - *downloaded, 2 * DfuBootLoader::kPageWrite + DfuBootLoader::kFrame);
  EXPECT_EQ(device.modelled(), 2 * DfuBootLoader::kFrame + 2 * DfuBootLoader::kPageWrite);

  // Untimed, the device answers at once.
  device.timed(false);
  std::optional<Clock::time_point> untimed;
  device.control(dfu::setupOf(dfu::Request::getStatus, 0, 0, 6), {}, untimed);
  EXPECT_FALSE(untimed);
}

}  // namespace
}  // namespace kv
