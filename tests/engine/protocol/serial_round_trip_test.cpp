// Every serial protocol name against its simulated boot loader over a pty and
// the real serial module: synchronise, blank-check, program, read, verify.
#include <gtest/gtest.h>

#include "frame/hex_text.h"
#include "serial_rig.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

struct RoundTrip {
  const char* protocol;
  const char* part;
  std::int32_t page;  // the I02 boot loader fills the first 8 KiB of page 0
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.protocol; }

class SerialRoundTrip : public SerialRig, public testing::WithParamInterface<RoundTrip> {};

TEST_P(SerialRoundTrip, SyncsBlankChecksProgramsReadsAndVerifies) {
  const auto& c = GetParam();
  startSimulated(c.protocol, c.part);
  // Each page takes 64 KiB of the buffer: page 3 starts at 0x30000, the last page that fits in the
  // rig's 0x40000 elements.
  const std::int32_t offset = c.page << 16;
  constexpr std::uint32_t kLow = 0x1F00;
  constexpr std::uint32_t kHigh = 0x1FBF;  // three blocks of 64

  ASSERT_TRUE(engine().syncTarget());
  // Has to come before the programming, since the frames carry only 16-bit addresses.
  ASSERT_TRUE(engine().selectPage(c.page));
  EXPECT_TRUE(engine().blankCheckDevice(0, c.page, kLow, kHigh));
  // An odd factor gives the 192 addresses 192 different bytes, so shifted data cannot pass. The
  // first byte is 0x1F00 * 7 = 0xD900, stored as 00 and not the blank FF, so the blank check below
  // must stop at 1F00.
  for (std::uint32_t a = kLow; a <= kHigh; ++a) buffer[offset + a] = static_cast<std::int32_t>((a * 7) & 0xFF);
  for (std::uint32_t block = kLow; block <= kHigh; block += 64)
    engine().programData(test::image(), offset, block, block + 63);

  EXPECT_FALSE(engine().blankCheckDevice(0, c.page, kLow, kHigh));
  EXPECT_EQ(storedCode(), BLANK_CHECK_FAIL);
  EXPECT_EQ(engine().getLastResult(), hexN(static_cast<std::uint32_t>(c.page), 1) + "1F00");

  // The range is zeroed after this copy, so its data can only come back from the target, and
  // comparing whole buffers also catches a byte stored outside the range.
  const std::vector<std::int32_t> written = buffer;
  for (std::uint32_t a = kLow; a <= kHigh; ++a) buffer[offset + a] = 0;
  engine().readMemory(test::image(), offset, kLow, kHigh, false);
  EXPECT_EQ(buffer, written);

  // Nothing has changed yet, so this verify must pass; a throw here would fail the test.
  engine().readMemory(test::image(), offset, kLow, kHigh, true);
  // One bit changes in the buffer, not in the target: 0x42 * 7 ends in CE, which becomes DE. On
  // page 3 the verify then reports "31F42".
  buffer[offset + 0x1F42] ^= 0x10;
  try {
    engine().readMemory(test::image(), offset, kLow, kHigh, true);
    ADD_FAILURE() << "verified";
  } catch (const Failure& failure) {
    const auto code = static_cast<STATUS>(failure.code);
    EXPECT_EQ(code, VERIFY_FAIL);
  }
  EXPECT_EQ(engine().getLastResult(), hexN(static_cast<std::uint32_t>(offset) + 0x1F42, 5));
  EXPECT_TRUE(line().withModel([&](sim::TargetModel&) { return model().unknownRecords().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(EveryName, SerialRoundTrip,
                         testing::Values(RoundTrip{"RS232_I00", "ZR4412EK", 0}, RoundTrip{"RS232_I01", "ZR4410PK", 0},
                                         RoundTrip{"RS232_I02", "VX3256CM", 3}, RoundTrip{"RS232_S00", "ZR2108SA", 0},
                                         RoundTrip{"RS232_S01", "ZR2116SB", 0}, RoundTrip{"RS232_S02", "ZR2132SC", 0},
                                         RoundTrip{"RS232_S03", "ZR2164SD", 0}, RoundTrip{"RS232_S04", "ZR2164SE", 0}));

// The EEPROM and the custom area of the S series, picked by the host's buffer.
TEST_F(SerialRig, SSeriesProgramsAndReadsTheMemoryOfTheCurrentBuffer) {
  startSimulated("RS232_S03", "ZR2164SD");
  for (int memory : {1, 2}) {
    selectBuffer(memory);
    // The memory's number is part of each value, so data left from the first round cannot pass for
    // the second.
    for (std::uint32_t a = 0x10; a < 0x30; ++a) buffer[a] = static_cast<std::int32_t>(a + memory);
    engine().programData(test::image(), 0, 0x10, 0x2F);
    std::fill(buffer.begin(), buffer.begin() + 0x40, 0);
    engine().readMemory(test::image(), 0, 0x10, 0x2F, false);
    EXPECT_EQ(buffer[0x2F], 0x2F + memory);
  }
  // Looks into the model itself, because a round trip would also succeed if writing and reading
  // both used the wrong memory. The EEPROM holds 0x2F + 1 = 0x30, and the flash is still blank
  // there.
  const auto eeprom =
      line().withModel([&](sim::TargetModel&) { return model().memory().read(sim::Memory::eeprom, 0x2F).value_or(0); });
  EXPECT_EQ(eeprom, 0x30);
  EXPECT_EQ(line().withModel([&](sim::TargetModel&) { return model().memory().read(sim::Memory::flash, 0x2F); }), 0xFF);
}

}  // namespace
}  // namespace kv::test
