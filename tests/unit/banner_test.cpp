// Every banner of the entry points, as the one builder makes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "frame/log.h"
#include "support/env_var.h"

namespace kv {
namespace {

// One row: a banner already built and the text it must equal. The builders run while GoogleTest
// gathers the parameters, before the test bodies start, so a builder that crashes does so outside
// the row's own test.
struct BannerCase {
  std::string built;
  const char* expected;
};

class Banners : public testing::TestWithParam<BannerCase> {};

// One side is a std::string, so the characters are compared and not the pointers.
TEST_P(Banners, ReadAsTheTableSays) { EXPECT_EQ(GetParam().built, GetParam().expected); }

// Rows are numbered by position in the test names, as in EveryRow/Banners.ReadAsTheTableSays/0, so
// inserting one renumbers those after it. Numbers appear without prefix or padding: decimalArg(-2)
// reads -2, hexArg(10) reads a, and the range 4096 to 255 reads 1000 ff. In the ispSelectCanNode
// row the mask is applied before hexArg sees the value, so 0x1ff becomes ff. The ispReadAddrRange
// row passes a further argument after its list and expects no closing stars.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, Banners,
    testing::Values(
        BannerCase{bannerText("ispOpenRs232Port", {"/dev/ttyUSB0", decimalArg(115200)}),
                   "***** ispOpenRs232Port /dev/ttyUSB0 115200 *****"},
        BannerCase{bannerText("ispOpenCanPort", {decimalArg(1), decimalArg(-2), decimalArg(500)}),
                   "***** ispOpenCanPort 1 -2 500 *****"},
        BannerCase{bannerText("ispUpdateCmdsIds", {decimalArg(12)}), "***** ispUpdateCmdsIds 12 *****"},
        BannerCase{bannerText("ispSelectCanNode", {hexArg(0x1ff & 0xff)}), "***** ispSelectCanNode ff *****"},
        BannerCase{bannerText("ispSelectDevice", {"KV51A32"}), "***** ispSelectDevice KV51A32 *****"},
        BannerCase{bannerText("ispSelectMemory", {decimalArg(1)}), "***** ispSelectMemory 1 *****"},
        BannerCase{bannerText("ispExecCmd", {"erase"}), "***** ispExecCmd erase *****"},
        BannerCase{bannerText("ispParseHexFile", {"/tmp/a.hex"}), "***** ispParseHexFile /tmp/a.hex *****"},
        BannerCase{bannerText("ispSetSecurityLevel", {decimalArg(2)}), "***** ispSetSecurityLevel 2 *****"},
        BannerCase{bannerText("ispSetTimeout", {decimalArg(20), decimalArg(0)}), "***** ispSetTimeout 20 0 *****"},
        // The address ranges: lower-case hexadecimal, four blanks before the stars.
        BannerCase{rangeBannerText("ispProgramAddrRange", 4096, 255), "***** ispProgramAddrRange 1000 ff    *****"},
        BannerCase{rangeBannerText("ispReadDevice", 0, 0xffff), "***** ispReadDevice 0 ffff    *****"},
        BannerCase{rangeBannerText("ispVerifyDevice", 0x10000, 0x1ffff), "***** ispVerifyDevice 10000 1ffff    *****"},
        BannerCase{rangeBannerText("ispBlankCheckAddrRange", 0xabc, 0xfffffff0u),
                   "***** ispBlankCheckAddrRange abc fffffff0    *****"},
        BannerCase{rangeBannerText("ispWriteHexFile", 16, 31), "***** ispWriteHexFile 10 1f    *****"},
        BannerCase{bannerText("ispReadAddrRange", {hexArg(0x100), hexArg(0x1ff), "/tmp/out.hex", hexArg(10)}, ""),
                   "***** ispReadAddrRange 100 1ff /tmp/out.hex a"},
        BannerCase{bannerText("ispReadSpecialByte", {"BSB"}), "***** ispReadSpecialByte BSB *****"},
        BannerCase{bannerText("ispEnableFuseBit", {"X2"}), "***** ispEnableFuseBit X2 *****"},
        BannerCase{bannerText("ispDisableFuseBit", {"BLJB"}), "***** ispDisableFuseBit BLJB *****"},
        BannerCase{bannerText("ispWriteSpecialByte", {"SBV", hexArg(0xfc)}), "***** ispWriteSpecialByte SBV fc *****"},
        // Name alone.
        BannerCase{bannerText("ispOpenUsbPort"), "***** ispOpenUsbPort *****"},
        BannerCase{bannerText("ispSelectCommHardware"), "***** ispSelectCommHardware *****"},
        BannerCase{bannerText("ispSyncTarget"), "***** ispSyncTarget *****"},
        BannerCase{bannerText("ispExit"), "***** ispExit *****"},
        BannerCase{bannerText("ispEnterAppliMode"), "***** ispEnterAppliMode *****"},
        BannerCase{bannerText("ispEraseDevice"), "***** ispEraseDevice *****"},
        BannerCase{bannerText("ispProgramDevice"), "***** ispProgramDevice *****"},
        BannerCase{bannerText("ispBlankCheckMemory"), "***** ispBlankCheckMemory *****"},
        BannerCase{bannerText("ispReadSignatureBytes"), "***** ispReadSignatureBytes *****"},
        BannerCase{bannerText("ispSerialize"), "***** ispSerialize *****"},
        BannerCase{bannerText("ispSetAutoIsp"), "***** ispSetAutoIsp *****"},
        BannerCase{bannerText("ispSetDtrLow"), "***** ispSetDtrLow *****"},
        BannerCase{bannerText("ispSetDtrHigh"), "***** ispSetDtrHigh *****"},
        BannerCase{bannerText("ispSetRtsLow"), "***** ispSetRtsLow *****"},
        BannerCase{bannerText("ispSetRtsHigh"), "***** ispSetRtsHigh *****"}));

// The expected texts hold a clock time, which depends on the time zone, so the zone is fixed
// first. Each text ends in two newlines, which leaves a blank line after it.
TEST(DebugModeStart, UsesTheTwentyFourCharacterTimeForm) {
  {
    // The inner block limits the life of this object, so that it is gone before the last tzset of
    // the test.
    const test::EnvVar utc("TZ", "UTC");
    // Changing TZ in the environment does not by itself update the C library's zone data; tzset
    // reads it again.
    tzset();
    // The day of the month is padded with a blank, not a zero.
    EXPECT_EQ(runningDrevText(0), "Running Drev on Thu Jan  1 00:00:00 1970\n\n");
    // 1700000000 seconds are 19675 whole days and 80000 seconds. The remainder is 22:13:20, and
    // 19675 days is 5 days past a whole number of weeks, which takes Thursday to Tuesday.
    EXPECT_EQ(runningDrevText(1700000000), "Running Drev on Tue Nov 14 22:13:20 2023\n\n");
  }
  // Reads TZ once more outside the block, so that later tests in this process do not go on with
  // the zone set above.
  tzset();
}

}  // namespace
}  // namespace kv
