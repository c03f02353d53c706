// The CAN bus's time: a frame's bits with its stuff bits, and the simulated
// serial-line adapter's answers waiting for the bus.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "sim/can_adapter_target.h"
#include "sim/can_bus_time.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// Without stuff bits a data frame of n bytes has 47 + 8n bits; the
// transmitter adds at most one for every four after the first of the 34 + 8n
// it stuffs.
std::size_t unstuffed(std::size_t n) { return 47 + 8 * n; }
std::size_t mostStuffed(std::size_t n) { return unstuffed(n) + (34 + 8 * n - 1) / 4; }

struct FrameCase {
  const char* what;
  std::uint32_t id;
  std::vector<std::uint8_t> data;
};

class FrameBits : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameBits, AreTheFramesOwnWithItsStuffBits) {
  const auto& c = GetParam();
  const std::size_t bits = sim::canFrameBits(c.id, c.data);
  EXPECT_GE(bits, unstuffed(c.data.size())) << c.what;
  EXPECT_LE(bits, mostStuffed(c.data.size())) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameBits,
                         testing::Values(FrameCase{"empty", 0x710, {}}, FrameCase{"one byte", 0x710, {0x01}},
                                         FrameCase{"eight ones", 0x7FF, std::vector<std::uint8_t>(8, 0xFF)},
                                         FrameCase{"eight zeros", 0x000, std::vector<std::uint8_t>(8, 0x00)},
                                         FrameCase{"mixed", 0x712, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}}));

TEST(CanBusTime, CountsEveryStuffBit) {
  // SOF, identifier 0, RTR, IDE, r0 and length 0 are 19 dominant bits, and
  // their CRC is 0: 34 zeros, a stuff bit after every fifth.
  EXPECT_EQ(sim::canFrameBits(0, {}), 34U + 6U + 13U);
  EXPECT_EQ(sim::canFrameTime(0, {}, 500'000), 106us);
  EXPECT_EQ(sim::canBitRate(6), 500'000U);
  EXPECT_EQ(sim::canBitRate(0), 10'000U);
  EXPECT_EQ(sim::canBitRate(8), 1'000'000U);
  EXPECT_EQ(sim::canBitRate(9), 0U);
}

// The adapter says a frame went once it has crossed the bus, and hands on
// the node's answer once that has crossed it too; at a tenth of the bit rate
// each takes ten times as long.
TEST(CanAdapterTime, AnswersWaitForTheBus) {
  std::array<std::chrono::nanoseconds, 2> fast{};
  for (const char code : {'6', '3'}) {  // 500 and 100 kbit/s
    auto model = sim::makeCanModel("can-00", KV_TEST_SHARE_DIR "/protocols");
    ASSERT_NE(model, nullptr);
    sim::Replies replies;
    model->receive(std::string("S") + code + "\rO\r", replies);
    EXPECT_EQ(model->readyAfter(0), 0ns) << "the adapter's own answers need no bus";
    replies.clear();
    model->receive("t710101\r", replies);  // the node's selection
    ASSERT_EQ(replies.size(), 2U);
    ASSERT_EQ(replies[0], "z\r");
    const auto bitTime = code == '6' ? 2us : 10us;
    const auto sent = model->readyAfter(0);
    const auto answered = model->readyAfter(1);
    EXPECT_GE(sent, bitTime * unstuffed(1));
    EXPECT_LE(sent, bitTime * mostStuffed(1));
    const std::size_t answerBytes = (replies[1].size() - 6) / 2;  // "tIIIL" .. CR
    EXPECT_GE(answered - sent, bitTime * unstuffed(answerBytes));
    EXPECT_LE(answered - sent, bitTime * mostStuffed(answerBytes));
    if (code == '6') {
      fast = {sent, answered};
    } else {
      EXPECT_EQ(sent, 5 * fast[0]);
      EXPECT_EQ(answered, 5 * fast[1]);
    }
  }
}

}  // namespace
}  // namespace kv
