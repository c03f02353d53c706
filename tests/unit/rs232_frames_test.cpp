/*
 * Checks records for the boot loader character by character: each table row holds what a builder
 * returned beside the expected text, and the one test compares them. An empty optional means that
 * the template is too short for the field or span. The builders run while the test list is set up,
 * before any test body.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "protocol/frame_fields.h"
#include "protocol/rs232/rs232_frames.h"

namespace kv::rs232 {
namespace {

struct FrameCase {
  const char* what;
  std::optional<std::string> built;
  std::optional<std::string> expected;
};

// Must stay in the namespace of FrameCase, where GoogleTest finds it by argument-dependent lookup;
// a failing row then shows its name, not the struct's raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frames, AreExact) { EXPECT_EQ(GetParam().built, GetParam().expected); }

const std::array<std::int32_t, 2> kTwoBytes{0x01, 0x1FF};  // only the low byte of an element is sent
const std::array<std::int32_t, 1> kSecurity{0x06};

// The checksum is the two's complement of the byte sum: page 1 adds 02 + 02 + 10 = 14, hence EC.
// Positions count from the colon as 0, so ":02000002", nine characters long, has no position 9 for
// the page digit.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Frames,
    testing::Values(
        FrameCase{"page 0", pageRecord(":020000020000", 0), ":020000020000FC"},
        FrameCase{"page 1 at position 9", pageRecord(":020000020000", 1), ":020000021000EC"},
        FrameCase{"page 15", pageRecord(":020000020000", 15), ":02000002F0000C"},
        FrameCase{"page digit past the template", pageRecord(":02000002", 1), std::nullopt},
        FrameCase{"range at 9 and 13", rangeRecord(":050000040000000001", 0x0010, 0x0100), ":050000040010010001E5"},
        FrameCase{"range past the template", rangeRecord(":050000040000000", 0, 1), std::nullopt},
        // The read record is checksummed over positions 1 to 18 only.
        FrameCase{"read, span 1 to 18", readRecord(":0500000400000000005", 0x0105, 0x0110), ":0500000401050110005E0"},
        FrameCase{"read with memory code", readRecord(":0500000400000000FF", 0x0105, 0x0110, "00"),
                  ":050000040105011000E0"},
        FrameCase{"read record shorter than 19", readRecord(":05000004000000000", 0, 0), std::nullopt},
        FrameCase{"data record, I type", dataRecord(0x0010, "00", kTwoBytes), ":0200100001FFEE"},
        FrameCase{"data record, S EEPROM type", dataRecord(0x0010, "07", std::array<std::int32_t, 2>{1, 2}),
                  ":020010070102E4"},
        FrameCase{"security byte record", dataRecord(0, "00", kSecurity), ":0100000006F9"},
        FrameCase{"fields in order, later over earlier", withFields("ABCDEFGH", {{1, "12"}, {2, "x"}}), "A1xDEFGH"},
        FrameCase{"field ending at the end", withFields("ABCD", {{2, "yz"}}), "AByz"},
        FrameCase{"checksum span past the end", withChecksumOver(":0102", 1, 5), std::nullopt}));

}  // namespace
}  // namespace kv::rs232
