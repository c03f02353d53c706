// Serial numbers written into the image and programmed, through the C door
// against a simulated boot loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/status.h"
#include "kvjniisp.h"
#include "ops_rig.h"
#include "support/capture.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the table: the arguments of ispSerialize and the bytes it must leave from address on.
// The test uses memory both as the buffer index and, cast, as sim::Memory, so the two numberings
// have to agree.
struct SerialCase {
  const char* name;
  int memory;
  int address;
  std::int64_t number;
  unsigned char radix;
  const char* format;
  Bytes bytes;
};

class Serialize : public OpsRig, public testing::WithParamInterface<SerialCase> {};

// Each row is checked twice, first in the host's image and then in the simulated target.
TEST_P(Serialize, WritesTheDigitsAndProgramsThem) {
  const SerialCase& c = GetParam();
  startSimulated("RS232_I00", "ZR4412EK");
  ASSERT_EQ(ispSerialize(c.memory, c.address, c.number, c.radix, c.format), 1) << storedCode();
  EXPECT_EQ(currentBuffer(), c.memory) << "the memory stays selected";
  const auto at = static_cast<std::uint32_t>(c.address);
  // One byte more than the serial number is read and must still be 0xFF, so a number written too
  // wide fails here.
  EXPECT_EQ(readImage(at, c.bytes.size() + 1), [&] {
    Bytes b = c.bytes;
    b.push_back(0xFF);
    return b;
  }()) << "the bytes and not one more";
  // The image was just compared with the table, so comparing the target with the image ties all
  // three together.
  EXPECT_EQ(targetBytes(static_cast<sim::Memory>(c.memory), at, c.bytes.size() + 1), readImage(at, c.bytes.size() + 1))
      << "programmed";
}

// NUMBER packs two digits into a byte, so 1234 becomes 12 34. ASCII gives each digit its own byte,
// 31 32 33 34, and utf16 puts a zero after each of those. The radix decides what the digits are:
// 0xABCD in radix 16 yields AB CD.
INSTANTIATE_TEST_SUITE_P(
    Table, Serialize,
    testing::Values(SerialCase{"Bcd", 0, 0x100, 1234, 10, "NUMBER", {0x12, 0x34}},
                    SerialCase{"Ascii", 0, 0x100, 1234, 10, "ASCII", {0x31, 0x32, 0x33, 0x34}},
                    SerialCase{"Wide", 0, 0x100, 1234, 10, "utf16", {0x31, 0, 0x32, 0, 0x33, 0, 0x34, 0}},
                    SerialCase{"OneByte", 0, 0x2000, 5, 10, "ascii", {0x35}},
                    SerialCase{"HexLowerCaseFormat", 0, 0x10, 0xABCD, 16, "number", {0xAB, 0xCD}},
                    SerialCase{"HexAscii", 0, 0x10, 0xABCD, 16, "ASCII", {0x41, 0x42, 0x43, 0x44}},
                    SerialCase{"Eeprom", 1, 0x7F0, 20261224, 10, "NUMBER", {0x20, 0x26, 0x12, 0x24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpsRig, SerializeEndingOnTheLastByteIsAcceptedOneMoreIsNot) {
  startSimulated("RS232_I00", "ZR4412EK");
  ASSERT_EQ(ispSerialize(1, 0x7FE, 1234, 10, "NUMBER"), 1);
  EXPECT_EQ(readImage(0x7FE, 2), (Bytes{0x12, 0x34}));
  // 1234 filled 0x7FE and 0x7FF, while the same width from 0x7FF would need 0x800. The different
  // number 4321 makes even a partial write visible, as 0x43 would replace the 0x34.
  EXPECT_EQ(ispSerialize(1, 0x7FF, 4321, 10, "NUMBER"), 0);
  EXPECT_EQ(storedCode(), ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(readImage(0x7FE, 2), (Bytes{0x12, 0x34})) << "nothing written";
  EXPECT_EQ(ispSerialize(1, -1, 5, 10, "ASCII"), 0);
  EXPECT_EQ(storedCode(), ADDRESS_OUT_OF_RANGE);
}

TEST_F(OpsRig, SerializeRefusesOtherRadixesAndNumbersBeyond63Bits) {
  startSimulated("RS232_I00", "ZR4412EK");
  // Memory 0 is selected because the refused calls name memory 1: a call that got as far as
  // selecting would change currentBuffer. The frames of the start and of this selection are then
  // dropped.
  ASSERT_EQ(ispSelectMemory(0), 1);
  forgetFrames();
  const std::pair<std::pair<std::int64_t, unsigned char>, int> cases[] = {
      {{1234, 8}, BAD_SERIALIZATION_ARGUMENTS},
      {{1234, 0}, BAD_SERIALIZATION_ARGUMENTS},
      {{-1, 10}, SERIAL_NOT_64_BIT},
      {{INT64_MIN, 16}, SERIAL_NOT_64_BIT},
  };
  for (const auto& [args, code] : cases) {
    EXPECT_EQ(ispSerialize(1, 0x10, args.first, args.second, "NUMBER"), 0);
    EXPECT_EQ(storedCode(), code);
  }
  EXPECT_EQ(currentBuffer(), 0) << "no memory selected";
  EXPECT_EQ(readImage(0x10, 8), Bytes(8, 0xFF));
  EXPECT_TRUE(framesTaken().empty()) << "nothing sent";
  EXPECT_STREQ(ispGetErrorMssgFromIdx(SERIAL_NOT_64_BIT), "The serial number must be a 64-bit value.");
}

TEST_F(OpsRig, SerializeThatTheTargetRefusesFailsWithTheTargetsCode) {
  startSimulated("RS232_I00", "ZR4412EK");
  // The protection is set in the model directly, so the host learns of it only from the target's
  // answer to the programming.
  ASSERT_TRUE(line().withModel([&](sim::TargetModel&) { return model().protect(1); }));
  EXPECT_EQ(ispSerialize(0, 0x100, 1234, 10, "NUMBER"), 0);
  EXPECT_EQ(storedCode(), DEVICE_PROTECTED_1);
  EXPECT_EQ(readImage(0x100, 2), (Bytes{0x12, 0x34})) << "the bytes stay in the image";
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0x100, 2), (Bytes{0xFF, 0xFF})) << "not programmed";
}

TEST_F(OpsRig, SerializeLogsItsBannerFirst) {
  startSimulated("RS232_I00", "ZR4412EK");
  ispSetDebugMode(1);
  CapturedFd out(1);
  EXPECT_EQ(ispSerialize(0, 0, 7, 10, "NUMBER"), 1);
  const std::string log = out.take();
  ispSetDebugMode(0);
  // The banner with both its line breaks is 26 characters long. The single digit 7 takes one byte,
  // hence the range 0 0 in the programming line.
  EXPECT_EQ(log.substr(0, 26), "\n***** ispSerialize *****\n") << log;
  EXPECT_NE(log.find("***** ispSelectMemory 0 *****"), std::string::npos);
  EXPECT_NE(log.find("***** ispProgramAddrRange 0 0    *****"), std::string::npos) << log;
}

}  // namespace
}  // namespace kv::test
