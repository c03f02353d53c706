// Erase, program, verify, read back and blank-check through the C functions,
// against each family's simulated boot loader over a pty.
#include <gtest/gtest.h>

#include "frame/status.h"
#include "kvjniisp.h"
#include "ops_rig.h"

namespace kv::test {
namespace {

struct Family {
  const char* protocol;
  const char* part;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.protocol; }

class RoundTrip : public OpsRig, public testing::WithParamInterface<Family> {};

TEST_P(RoundTrip, ErasesProgramsVerifiesReadsBackAndBlankChecks) {
  startSimulated(GetParam().protocol, GetParam().part);
  ASSERT_EQ(ispSyncTarget(), 1);
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispEraseDevice(), 1);
  // Computing the boot-loader size after the erase leaves the host and the
  // target on the memory of the size bits, where the protocol names one.
  ASSERT_EQ(ispSelectMemory(0), 1);
  constexpr std::uint32_t kLow = 0x0F10;
  constexpr std::uint32_t kHigh = 0x1A2F;
  const auto image = pattern(kHigh - kLow + 1);
  writeImage(kLow, image);

  ASSERT_EQ(ispProgramAddrRange(kLow, kHigh, 0), 1) << storedCode();
  EXPECT_EQ(targetBytes(sim::Memory::flash, kLow, image.size()), image);
  EXPECT_EQ(ispGetTaskCompletionPercent(), 100);
  // The closing steps of one device leave the target on another memory.
  ASSERT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(ispVerifyDevice(kLow, kHigh), 1) << storedCode();

  writeImage(kLow, std::vector<std::uint8_t>(image.size(), 0));
  ASSERT_EQ(ispReadDevice(kLow, kHigh), 1) << storedCode();
  EXPECT_EQ(readImage(kLow, image.size()), image);

  EXPECT_EQ(ispBlankCheckAddrRange(kHigh + 1, kHigh + 0x100), 1);
  EXPECT_EQ(ispBlankCheckAddrRange(kLow, kHigh), 0);
  EXPECT_EQ(storedCode(), BLANK_CHECK_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Families, RoundTrip,
                         testing::Values(Family{"RS232_I00", "ZR4412EK"}, Family{"RS232_I01", "ZR4410PK"},
                                         Family{"RS232_S00", "ZR2108SA"}, Family{"RS232_S03", "ZR2164SD"}));

}  // namespace
}  // namespace kv::test
