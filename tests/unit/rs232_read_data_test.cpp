/*
 * Checks how the bytes of a read reply are stored in a buffer, compared with it, and tested for
 * covering a whole range. Replies are written by hand or made by lines(), and elements start at
 * -1, which no byte from 00 to FF equals, so an untouched one shows. A byte's index is its address
 * plus the offset passed, while a window is given in target addresses with both ends included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/hex_text.h"
#include "host/native_buffer.h"
#include "protocol/rs232/rs232_read_data.h"
#include "support/ground.h"
#include "support/session_access.h"

namespace kv::rs232 {
namespace {

// The lines a boot loader sends for [from, from + count), 16 bytes a line,
// byte value = low byte of its address.
std::string lines(std::uint32_t from, std::uint32_t count) {
  std::string text;
  for (std::uint32_t a = from; a < from + count; a += 16) {
    text += hexN(a, 4) + "=";
    // The first bound cuts the last line short: lines(0x100, 0x3F) ends with 15 bytes at 0130.
    for (std::uint32_t b = a; b < from + count && b < a + 16; ++b) text += hexN(b & 0xFF, 2);
    text += "\r\n";
  }
  return text;
}

class ReadData : public testing::Test {
 protected:
  void SetUp() override { buffer_.attachForTest(elements_); }
  // Declared ahead of buffer_, so it is destroyed after it; the tests see the buffer's writes
  // through this vector.
  std::vector<std::int32_t> elements_ = std::vector<std::int32_t>(0x20000, -1);
  // Has to come before buffer_, which is built from its java member.
  test::Ground ground_;
  NativeBuffer buffer_{ground_.java};
};

TEST_F(ReadData, AWindowStoresOnlyTheAskedRangeOfAWiderReply) {
  // A 128-byte block answered for a read of 0x0105 to 0x0110.
  const std::string reply = lines(0x0100, 128);
  // Address 0x0105 lands at 0x10105; the block's bytes on both sides of the window must leave
  // their elements at -1.
  storeReadBytes(buffer_, reply, 0x10000, AddressWindow{0x0105, 0x0110});
  for (std::uint32_t a = 0x0100; a < 0x0180; ++a) {
    const bool asked = a >= 0x0105 && a <= 0x0110;
    EXPECT_EQ(elements_[0x10000 + a], asked ? static_cast<std::int32_t>(a & 0xFF) : -1) << std::hex << a;
  }
}

TEST_F(ReadData, WithoutAWindowEveryByteSentIsStored) {
  storeReadBytes(buffer_, lines(0x0100, 32), 0, std::nullopt);
  EXPECT_EQ(elements_[0x0100], 0x00);
  EXPECT_EQ(elements_[0x011F], 0x1F);
}

struct OutsideCase {
  const char* what;
  std::string reply;
  std::int64_t bufferOffset;
  std::size_t unwritten;  // inside the buffer, but not the target's to write
};

void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.what; }

class AddressesOutsideTheBuffer : public testing::TestWithParam<OutsideCase> {};

TEST_P(AddressesOutsideTheBuffer, FailWith27AndAreNotWritten) {
  // With the offset 0x10000 this leaves room for addresses 0x0000 to 0x00FF, so 0x0100 is the
  // first one past the end.
  std::vector<std::int32_t> elements(0x10100, -1);
  test::Ground ground;
  NativeBuffer buffer(ground.java);
  buffer.attachForTest(elements);
  try {
    storeReadBytes(buffer, GetParam().reply, GetParam().bufferOffset, std::nullopt);
    FAIL() << "stored";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, WRONG_TARGET_REPLY);
  }
  EXPECT_EQ(elements[GetParam().unwritten], -1);
  // The comparison works on the elements as the failed store left them, and has to fail with the
  // same code rather than report a difference.
  try {
    (void)firstDifference(buffer, GetParam().reply, GetParam().bufferOffset, std::nullopt);
    FAIL() << "compared";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, WRONG_TARGET_REPLY);
  }
}

// The line at 00FF puts its first byte on the last element, 0x100FF, and its second past the end,
// so that row looks at 0x100FE, which neither belongs to. An address of -1 plus the offset would
// be 0xFFFF, inside the buffer, so a bounds check on the sum alone would let it through.
INSTANTIATE_TEST_SUITE_P(Table, AddressesOutsideTheBuffer,
                         testing::Values(OutsideCase{"past the end", "0100=0102\r\n", 0x10000, 0x100FF},
                                         OutsideCase{"a line running past it", "00FF=0102\r\n", 0x10000, 0x100FE},
                                         OutsideCase{"a signed address", "-001=0102\r\n", 0x10000, 0xFFFF}));

TEST_F(ReadData, AnOpenLineFailsAfterTheLinesBeforeItAreStored) {
  EXPECT_EQ(test::thrownForm([&] {
              // The window admits both addresses, so element 1 stays at -1 because its line has no
              // end, not because of the window.
              storeReadBytes(buffer_, "0000=11\r\n0001=22", 0, AddressWindow{0, 0xFFFF});
            }),
            Failure::Form::status);
  EXPECT_EQ(elements_[0], 0x11);
  EXPECT_EQ(elements_[1], -1);
}

TEST_F(ReadData, TheFirstDifferenceInsideTheWindowIsReported) {
  for (std::uint32_t a = 0; a < 0x40; ++a) elements_[0x10000 + a] = static_cast<std::int32_t>(a);
  elements_[0x10002] = 0x55;  // outside the window: not compared
  elements_[0x10021] = 0x55;
  elements_[0x10030] = 0x55;
  const std::string reply = lines(0, 0x40);
  // The result is a buffer index, not a target address. The next window, 0x22 to 0x2F, lies
  // between the changed elements at 0x21 and 0x30 and so finds nothing.
  EXPECT_EQ(firstDifference(buffer_, reply, 0x10000, AddressWindow{0x10, 0x3F}), 0x10021);
  EXPECT_EQ(firstDifference(buffer_, reply, 0x10000, AddressWindow{0x22, 0x2F}), std::nullopt);
  EXPECT_EQ(firstDifference(buffer_, reply, 0x10000, std::nullopt), 0x10002);
}

// Nothing after the first difference is looked at, not even an address the
// buffer does not hold.
TEST_F(ReadData, TheFirstDifferenceEndsTheWalk) {
  // 11 matches here, then 22 meets the -1 at 0x10011 and ends the walk; going on would reach a
  // signed address, which throws in the table above.
  elements_[0x10010] = 0x11;
  EXPECT_EQ(firstDifference(buffer_, "0010=1122\r\n-001=00\r\n", 0x10000, std::nullopt), 0x10011);
}

// A stale answer to another read, or one that lost a line, does not pass for
// the asked range.
TEST(ReadCoverage, EveryAskedAddressMustComeBack) {
  EXPECT_TRUE(coversRange(lines(0x100, 0x40), 0x100, 0x13F));
  EXPECT_TRUE(coversRange(lines(0x0F0, 0x60), 0x100, 0x13F));
  EXPECT_FALSE(coversRange(lines(0x200, 0x40), 0x100, 0x13F));
  // Comparing only the first and last address would accept this reply: 0x120 to 0x12F is missing
  // from its middle. The next one lacks just the last address, 0x13F.
  EXPECT_FALSE(coversRange(lines(0x100, 0x20) + lines(0x130, 0x10), 0x100, 0x13F));
  EXPECT_FALSE(coversRange(lines(0x100, 0x3F), 0x100, 0x13F));
  EXPECT_FALSE(coversRange("", 0x100, 0x100));
}

}  // namespace
}  // namespace kv::rs232
