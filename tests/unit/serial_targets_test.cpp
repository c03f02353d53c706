// The simulated serial boot loaders and the shipped protocol files they speak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/serial_frames.h"
#include "sim/serial_models.h"

namespace kv::sim {
namespace {

// Runs the protocol files of the source tree and the simulated serial boot loaders against each
// other. A parameterised test loads the file of every name in serialModelNames() and checks that
// its entries are present and usable. The other tests build a model from the same directory, hand
// it whole frames through answers() and compare the replies. A model keeps its memory contents,
// selection, protection and queued faults from one frame to the next, so the order of the frames
// within a test matters.
const std::string kProtocolDir = std::string(KV_SOURCE_DIR) + "/java/protocols";

// Appends the checksum that brings the sum of all bytes to zero modulo 256. For ":020000020000"
// the bytes add up to 4, and 0x100 - 4 gives "FC". The body must start with one character that is
// not summed, the colon, followed by whole pairs of hex digits.
std::string record(std::string body) {
  unsigned sum = 0;
  for (std::size_t i = 1; i + 1 < body.size() + 1; i += 2) sum += static_cast<unsigned>(hexByte(body, i));
  char checksum[3];
  // The outer mask turns 0x100 into 00 when the low byte of the sum is zero; without it three
  // digits would be printed into room for two.
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return body + checksum;
}

// What every file of a family must hold: the engines' entries and those of
// memory selection, erase and programming.
const std::vector<std::string> kCommonEntries = {"sync",
                                                 "stop_bit",
                                                 "wfl",
                                                 "rfl",
                                                 "read_memory",
                                                 "writeProtection",
                                                 "readWriteProtection",
                                                 "select_memory_flash",
                                                 "select_memory_n",
                                                 "prog_bsb",
                                                 "startAppliWithReset",
                                                 "startAppliWithoutReset"};
const std::vector<std::string> kIEntries = {"select_memory_page", "blank_check", "erase"};
const std::vector<std::string> kSEntries = {"blank_check_flash", "blank_check_eeprom", "progFlashByte",
                                            "progEepromByte",    "progCustomByte",     "read_flash_byte",
                                            "read_eeprom_byte",  "read_custom_byte",   "erase_flash"};

class ShippedFile : public testing::TestWithParam<std::string> {};

TEST_P(ShippedFile, HoldsEveryEntryItsEngineFetches) {
  const std::string target = GetParam();
  const auto table = ProtocolTable::load(kProtocolDir + "/" + protocolOfTarget(target) + ".xml");
  EXPECT_EQ(table.name(), protocolOfTarget(target));
  auto expected = kCommonEntries;
  // The prefix of the target name picks the family, so a name that does not start with "rs232-i"
  // is held to the S entries.
  const auto& family = target.starts_with("rs232-i") ? kIEntries : kSEntries;
  expected.insert(expected.end(), family.begin(), family.end());
  for (const auto& name : expected) EXPECT_TRUE(table.find(name)) << name;
  EXPECT_GT(std::stol(table.text("rfl")), 0);
  EXPECT_GT(std::stol(table.text("wfl")), 0);
  EXPECT_LE(std::stol(table.text("wfl")), 255);  // a data record's length has two digits
  // Complete commands carry a checksum that holds.
  for (const auto& [name, entry] : table.entries()) {
    // Seventeen characters are the colon and eight bytes: length, two of address, type, three of
    // data and the checksum. Entries of another length are passed over here, whether or not they
    // carry a checksum.
    if (entry.text.starts_with(":") && entry.text.size() == 17) {
      EXPECT_TRUE(checksumHolds(entry.text)) << name;
    }
  }
  EXPECT_NE(makeSerialModel(target, kProtocolDir), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Targets, ShippedFile, testing::ValuesIn(serialModelNames()));

TEST(SerialFrames, CutsTheStreamWhereverItIsSplit) {
  // The second argument names a record start whose frames end right after the data:
  // ":020000051234" comes out without a checksum, while the record before it keeps its "FC".
  SerialFrames framer("U", ":02000005");
  const std::string stream = "U" + record(":020000020000") + "\r\n" + ":020000051234" + "U";
  std::vector<std::string> frames;
  // One character at a time is the finest split there is, so the framer has to carry an unfinished
  // record over from call to call. The line ends between records must not show up as frames.
  for (const char c : stream) {
    for (auto& f : framer.take(std::string(1, c))) frames.push_back(f);
  }
  EXPECT_EQ(frames, (std::vector<std::string>{"U", ":020000020000FC", ":020000051234", "U"}));
  EXPECT_EQ(framer.take(stream).size(), 4U);  // all in one piece
}

// Starts from an empty list each time, so a comparison sees the replies to this frame alone, and
// an empty result means the model kept silent.
Replies answers(SerialBootLoader& model, const std::string& frame) {
  Replies replies;
  model.receive(frame, replies);
  return replies;
}

TEST(IBootLoader, EchoesOnlyInTheEchoingLayout) {
  const auto echoing = makeSerialModel("rs232-i02", kProtocolDir);
  const auto bare = makeSerialModel("rs232-i01", kProtocolDir);
  const std::string page1 = record(":020000021000");
  EXPECT_EQ(answers(*echoing, page1), Replies{page1 + ".\r\n"});
  EXPECT_EQ(answers(*bare, page1), Replies{".\r\n"});
  EXPECT_EQ(answers(*bare, "U"), Replies{"U"});
  EXPECT_EQ(answers(*bare, ":020000020000FF"), Replies{"X\r\n"});  // bad checksum
  // The checksum holds here, but the content is not a known command. Both this frame and the one
  // before it are answered with X, yet only one of the two is counted as unknown.
  EXPECT_EQ(answers(*bare, record(":0300000399AA00")), Replies{"X\r\n"});
  EXPECT_EQ(bare->unknownRecords().size(), 1U);
}

TEST(IBootLoader, KeepsItsOwnAreaAtTheBottomOfTheFlash) {
  const auto model = makeSerialModel("rs232-i02", kProtocolDir);
  const std::string data = record(
      ":02000000"
      "1122");  // at 0, inside the boot loader
  // Type 04 carries a start, an end and a function: 0000 to 000F with 01 asks for a blank check,
  // and 00 in its place asks for the bytes. A failed blank check answers with the address, here
  // 0000.
  const std::string blank = record(":050000040000000F01");
  const std::string read = record(":050000040000000100");
  answers(*model, data);
  EXPECT_NE(model->memory().read(Memory::flash, 0), 0x11);
  EXPECT_EQ(answers(*model, blank), Replies{blank + "0000\r\n"});
  const std::string above = record(":050000042000200F01");
  EXPECT_EQ(answers(*model, above), Replies{above + ".\r\n"});
  EXPECT_EQ(answers(*model, read).front().substr(read.size()), "\r\n0000=5A5B\r\n");
}

TEST(IBootLoader, HonoursTheSecurityByteAndTheToldFaults) {
  const auto model = makeSerialModel("rs232-i01", kProtocolDir);
  const std::string data = record(":0100100042");
  // A data record does not say which memory it is for, so the security memory is selected first
  // and the flash again before the data is sent.
  answers(*model, model->table().text("select_memory_security"));
  answers(*model, record(":0100000076"));  // flash code 6: write-protected
  answers(*model, model->table().text("select_memory_flash"));
  EXPECT_EQ(answers(*model, data), Replies{"P\r\n"});
  answers(*model, model->table().text("erase"));
  EXPECT_EQ(answers(*model, data), Replies{".\r\n"});
  EXPECT_EQ(model->memory().read(Memory::flash, 0x10), 0x42);

  // Queued faults are used up one per frame, in this order: the data gets "error", the "U" gets no
  // reply and the next data gets L.
  model->answerNext(SerialBootLoader::Fault::readError);
  model->answerNext(SerialBootLoader::Fault::nothing);
  model->answerNext(SerialBootLoader::Fault::readWriteProtection);
  EXPECT_EQ(answers(*model, data), Replies{"error"});
  EXPECT_EQ(answers(*model, "U"), Replies{});
  EXPECT_EQ(answers(*model, data), Replies{"L\r\n"});
}

// The benchmark's large parts: a flash of another size, its last page used.
TEST(IBootLoader, TakesAFlashOfTheSizeAsked) {
  const auto model = makeSerialModel("rs232-i01", kProtocolDir, 0x100000);
  const auto* flash = model->memory().bytes(Memory::flash);
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->size(), 0x100000U);
  // Goes to the memory directly, as the four address digits of a single record end at FFFF. In a
  // flash of 0x100000 bytes 0xFFFFF is the last address; without a size the model has 0x10000.
  EXPECT_TRUE(model->memory().program(Memory::flash, 0xFFFFF, 0x12));
  EXPECT_EQ(makeSerialModel("rs232-i01", kProtocolDir)->memory().bytes(Memory::flash)->size(), 0x10000U);
}

TEST(SBootLoader, PicksTheMemoryByRecordTypeAndAnswersValuesBeforeTheDot) {
  const auto model = makeSerialModel("rs232-s03", kProtocolDir);
  const std::string eeprom = record(":01000507AB");  // type 07: EEPROM
  EXPECT_EQ(answers(*model, eeprom), Replies{eeprom + ".\r\n"});
  EXPECT_EQ(model->memory().read(Memory::eeprom, 5), 0xAB);
  // The flash still reads as erased, so the record type alone chose the memory and no select
  // command was needed.
  EXPECT_EQ(model->memory().read(Memory::flash, 5), 0xFF);
  const std::string level2 = model->table().text("set_security_level_2");
  answers(*model, level2);
  const std::string value = model->table().text("read_security_byte");
  EXPECT_EQ(answers(*model, value), Replies{value + "55.\r\n"});
  EXPECT_EQ(answers(*model, eeprom), Replies{eeprom + "L\r\n"});
}

}  // namespace
}  // namespace kv::sim
