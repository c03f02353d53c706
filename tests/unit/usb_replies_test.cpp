// The pure cores of the USB DFU engines: the status judge, the failure
// address, the upload checks and the frame builders.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/usb/usb_frames.h"
#include "protocol/usb/usb_replies.h"

namespace kv::usb {
namespace {

// Checks, without a device, the functions that judge USB replies and those that build request
// frames as hex text. Each reply comes as a byte count and a buffer, as a transfer reports them,
// and the two have to agree before the bytes are believed. Otherwise the result is CANNOT_READ_USB
// or nothing at all. The status rows feed one parameterised test; the other tests spell out their
// inputs and expected text in place.
struct StatusCase {
  std::int32_t received;
  std::vector<std::uint8_t> record;
  STATUS expected;
};

class StatusJudge : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusJudge, ReadsBStatusOfACompleteRecordOnly) {
  const auto& c = GetParam();
  // Exactly six bytes must be both reported and present; then the first byte alone decides. The
  // fifth byte does not sway the result: 10 there comes with PASS as well as with a failure.
  EXPECT_EQ(judgeStatus(c.received, c.record), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusJudge,
                         testing::Values(StatusCase{6, {0, 0, 0, 0, 5, 0}, PASS},                 //
                                         StatusCase{6, {3, 0, 0, 0, 10, 0}, DEVICE_PROTECTED_1},  // errWRITE
                                         StatusCase{6, {2, 0, 0, 0, 10, 0}, DEVICE_PROTECTED_2},  // errFILE
                                         StatusCase{6, {5, 0, 0, 0, 10, 0}, BLANK_CHECK_FAIL},    // errCHECK_ERASED
                                         StatusCase{6, {1, 0, 0, 0, 10, 0}, PASS},              // errTARGET: not judged
                                         StatusCase{6, {0x0E, 0, 0, 0, 10, 0}, PASS},           // errUNKNOWN
                                         StatusCase{5, {3, 0, 0, 0, 10, 0}, CANNOT_READ_USB},   // short
                                         StatusCase{7, {3, 0, 0, 0, 10, 0}, CANNOT_READ_USB},   // more than a record
                                         StatusCase{-1, {3, 0, 0, 0, 10, 0}, CANNOT_READ_USB},  // a failed request
                                         StatusCase{6, {3, 0, 0}, CANNOT_READ_USB}));  // a count the bytes belie

TEST(StatusJudge, AsksAgainOnlyWithoutARecord) {
  EXPECT_TRUE(askAgain(CANNOT_READ_USB));
  // These results were read from a whole record and are final, so only an unreadable one is worth
  // another request.
  for (const STATUS judged : {PASS, DEVICE_PROTECTED_1, DEVICE_PROTECTED_2, BLANK_CHECK_FAIL}) {
    EXPECT_FALSE(askAgain(judged));
  }
}

TEST(BlankFailureAddress, IsThePagesDigitAndTheTwoBytesHighFirst) {
  const std::array<std::uint8_t, 2> bytes{0x12, 0x34};
  // The page 1 and the bytes 0x12 and 0x34 are joined as text into "11234".
  EXPECT_EQ(blankFailureAddress(1, bytes, 2), "11234");
  EXPECT_EQ(blankFailureAddress(0xA, bytes, 2), "A1234");
  EXPECT_EQ(blankFailureAddress(0x12, bytes, 2), "121234") << "hex1 keeps every digit";
  EXPECT_EQ(blankFailureAddress(1, bytes, 1), std::nullopt);
  EXPECT_EQ(blankFailureAddress(1, bytes, -1), std::nullopt);
  // The count claims two bytes but the span holds one, so the size of the span has to be checked
  // as well before the second byte is read.
  EXPECT_EQ(blankFailureAddress(1, std::span(bytes).first(1), 2), std::nullopt);
}

TEST(UploadedBlock, IsTheAskedCountOrNothing) {
  std::array<std::uint8_t, 8> buffer{1, 2, 3, 4, 5, 6, 7, 8};
  const auto block = uploadedBlock(buffer, 4, 4);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 4U);
  // The block is a view into the caller's buffer, not a copy, so the buffer must stay alive and
  // unchanged while the block is in use.
  EXPECT_EQ(block->data(), buffer.data());
  EXPECT_EQ(uploadedBlock(buffer, 3, 4), std::nullopt);
  EXPECT_EQ(uploadedBlock(buffer, -1, 4), std::nullopt);
  EXPECT_EQ(uploadedBlock(buffer, 9, 9), std::nullopt) << "more than the buffer holds";
  // Nothing asked and nothing received is an empty block, which is different from no block.
  EXPECT_EQ(uploadedBlock(buffer, 0, 0)->size(), 0U);
}

TEST(FirstMismatch, ComparesFromTheGivenIndexUpToTheShorter) {
  const std::array<std::uint8_t, 4> received{0, 1, 2, 3};
  const std::vector<std::int32_t> same{0, 1, 2, 3};
  const std::vector<std::int32_t> third{0, 1, 9, 9};
  const std::vector<std::int32_t> wide{0, 1, 2, 0x103};  // an element above a byte never matches
  EXPECT_EQ(firstMismatch(received, same), std::nullopt);
  EXPECT_EQ(firstMismatch(received, third), 2U);
  EXPECT_EQ(firstMismatch(received, third, 3), 3U);
  // The low byte of 0x103 equals the received 3, so this only fails to match if the whole element
  // is compared.
  EXPECT_EQ(firstMismatch(received, wide), 3U);
  EXPECT_EQ(firstMismatch(received, third, 4), std::nullopt);
  // A difference in length is not reported as a mismatch; a caller that cares has to compare the
  // sizes itself. A start at or past the end likewise finds nothing.
  EXPECT_EQ(firstMismatch(received, std::vector<std::int32_t>{0, 1}), std::nullopt);
  EXPECT_EQ(firstMismatch(received, third, 99), std::nullopt);
}

TEST(UsbFrames, RangeReadAndPageFrames) {
  EXPECT_EQ(rangeFrame("0400", 0x10, 0xFFFF), "04000010FFFF");
  EXPECT_EQ(rangeFrame("", 0, 0x12345), "000012345") << "hex4 keeps every digit";
  // The second argument replaces the second byte of the template, 00 by 02, and the start and end
  // follow with four digits each.
  EXPECT_EQ(readFrame("0300", "02", 0x100, 0x1FF), "0302010001FF");
  EXPECT_EQ(readFrame("03000000", "AB", 0, 1), "03AB000000000001") << "only the second byte changes";
  EXPECT_EQ(readFrame("030", "02", 0, 1), std::nullopt);
  // The page overwrites digits from the seventh character on: 01 with a width of 2, and 0002 with
  // a width of 4 below. The length of the template stays the same, and one without enough room
  // gives no frame.
  EXPECT_EQ(pageFrame("0503000000", 1, 2), "0503000100");
  EXPECT_EQ(pageFrame("0503000000", 0x12, 2), "0503001200");
  EXPECT_EQ(pageFrame("0503000000", 2, 4), "0503000002");
  EXPECT_EQ(pageFrame("05030012", 0xBEEF, 2), std::nullopt) << "three digits do not fit two characters left";
  EXPECT_EQ(pageFrame("050300", 1, 2), std::nullopt);
  EXPECT_EQ(pageFrame("05030000", 1, 2), "05030001");
  EXPECT_EQ(startFrame("060401ABCD"), "060401ABCD0000");
  EXPECT_EQ(startFrame(""), "0000");
}

TEST(UsbFrames, ProgramFramesPadToThePacketAndEndWithTheSuffix) {
  const std::vector<std::int32_t> data{0x11, 0x22, 0x1FF};
  // The header is filled up to 32 bytes. Five zero bytes then put the first data byte at its
  // offset in the packet, as the start is 0x05, while a start of 0x40 below needs none. Only the
  // low byte of 0x1FF is sent, and the 16 zero bytes at the end are the suffix.
  EXPECT_EQ(programFrame("0100", 0x05, 0x07, data, kProgram00),
            "0100"
            "0005"
            "0007" +
                std::string(52, '0') + std::string(10, '0') + "1122FF" + std::string(32, '0'));
  EXPECT_EQ(programFrame("0100", 0x40, 0x42, data, kProgram00),
            "0100"
            "0040"
            "0042" +
                std::string(52, '0') + "1122FF" + std::string(32, '0'));
  // This format fills the header to 64 bytes and has no suffix. The start 0x7F lies 63 bytes into
  // a 64-byte packet, which gives the 126 zero digits before the data.
  EXPECT_EQ(programFrame("0100", 0x7F, 0x81, data, kProgram02),
            "0100"
            "007F"
            "0081" +
                std::string(116, '0') + std::string(126, '0') + "1122FF");
  // Without data only the filled header is left, even with an end below the start.
  EXPECT_EQ(programFrame("0100", 0x80, 0x7F, {}, kProgram02),
            "0100"
            "0080"
            "007F" +
                std::string(116, '0'));
}

}  // namespace
}  // namespace kv::usb
