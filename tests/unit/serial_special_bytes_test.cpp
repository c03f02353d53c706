// The simulated serial boot loaders answer the identification, special and
// fuse bytes as their shipped protocol files ask for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/serial_frames.h"
#include "sim/serial_models.h"

namespace kv::sim {
namespace {

const std::string kProtocolDir = std::string(KV_SOURCE_DIR) + "/java/protocols";

// The sum skips the colon at index 0 and takes the digits in pairs; the checksum makes all the
// bytes add up to 0 modulo 256. For ":010000007F" the sum is 0x80, so "80" is added. The outer
// mask turns 0x100 into 00 when the sum is 0.
std::string withChecksum(const std::string& body) {
  unsigned sum = 0;
  for (std::size_t i = 1; i + 1 < body.size(); i += 2) sum += static_cast<unsigned>(hexByte(body, i));
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return body + checksum;
}

// The model's answer to a frame, without an echo.
std::string answer(SerialBootLoader& model, const std::string& frame) {
  Replies replies;
  model.receive(frame, replies);
  std::string text;
  for (const auto& r : replies) text += r;
  // An echoed frame stands ahead of the answer; with it cut off, the same expectations fit a model
  // with an echo and one without.
  return text.starts_with(frame) ? text.substr(frame.size()) : text;
}

// Selects the entry's memory as the engine does when the file names one.
void selectFor(SerialBootLoader& model, const std::string& entry) {
  // An entry without a _memoryType leaves the selection as earlier commands made it. The answer to
  // the select command is dropped.
  const auto word = model.table().find(entry + "_memoryType");
  if (word) answer(model, model.table().text("select_memory_" + word->text));
}

// The value an entry's answer carries, in either family's form.
std::string valueOf(const std::string& reply) {
  // The value is either the two digits after an equals sign or the two before a dot: "58.\r\n"
  // gives "58". The equals sign is looked for first, and a reply with neither comes back whole in
  // angle brackets, so that a failed comparison shows it.
  const auto equals = reply.find('=');
  if (equals != std::string::npos) return reply.substr(equals + 1, 2);
  const auto dot = reply.find('.');
  return dot != std::string::npos && dot >= 2 ? reply.substr(dot - 2, 2) : "<" + reply + ">";
}

std::string read(SerialBootLoader& model, const std::string& entry) {
  selectFor(model, entry);
  return valueOf(answer(model, model.table().text(entry)));
}

std::string write(SerialBootLoader& model, const std::string& entry, const std::string& value) {
  selectFor(model, entry);
  // The table's text holds the frame up to its data, so the value goes on the end and the checksum
  // is worked out over both.
  return answer(model, withChecksum(model.table().text(entry) + value));
}

class Targets : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Each test gets a fresh model, so the initial values are there to be read until the test
    // itself writes.
    model_ = makeSerialModel(GetParam(), kProtocolDir);
    ASSERT_NE(model_, nullptr);
  }
  SerialBootLoader& model() { return *model_; }
  std::unique_ptr<SerialBootLoader> model_;
};

TEST_P(Targets, AnswerTheFourIdentificationBytes) {
  std::string all;
  for (const char* entry : {"read_manuf_id", "read_family_code_id", "read_device_name_id", "read_device_rev_id"}) {
    all += read(model(), entry) + " ";
  }
  EXPECT_EQ(all, "58 4B 56 01 ");
}

TEST_P(Targets, ReadAndWriteTheSpecialBytes) {
  // These reads must come ahead of the writes below, which change the sbv.
  EXPECT_EQ(read(model(), "read_boot_loader_version"), "12");
  EXPECT_EQ(read(model(), "read_sbv"), "FC");
  EXPECT_EQ(read(model(), "read_device_boot_id_1"), "D7");
  EXPECT_EQ(read(model(), "read_device_boot_id_2"), "A0");
  EXPECT_EQ(read(model(), "read_hardware_byte"), "FF");
  for (const auto& [readEntry, writeEntry] :
       std::vector<std::pair<std::string, std::string>>{{"read_sbv", "prog_sbv"},
                                                        {"read_ssb", "prog_ssb"},
                                                        {"read_eb", "prog_eb"},
                                                        {"read_btc1", "prog_btc1"},
                                                        {"read_btc2", "prog_btc2"},
                                                        {"read_btc3", "prog_btc3"},
                                                        {"read_nnb", "prog_nnb"},
                                                        {"read_cris", "prog_cris"},
                                                        {"read_p1cf", "prog_p1cf"},
                                                        {"read_p3cf", "prog_p3cf"},
                                                        {"read_p4cf", "prog_p4cf"}}) {
    EXPECT_EQ(write(model(), writeEntry, "3C"), ".\r\n") << writeEntry;
    EXPECT_EQ(read(model(), readEntry), "3C") << readEntry;
  }
  // The configuration bytes take set bits back, unlike the flash.
  write(model(), "prog_sbv", "F0");
  // Bits that could only be cleared would leave F0 & 0F = 00; reading 0F shows that the second
  // write replaced the first.
  write(model(), "prog_sbv", "0F");
  EXPECT_EQ(read(model(), "read_sbv"), "0F");
  EXPECT_EQ(read(model(), "read_manuf_id"), "58") << "the signature is untouched";
}

TEST_P(Targets, AnswerTheBootStatusAsItWasProgrammed) {
  EXPECT_EQ(read(model(), "read_bsb"), "FF");
  write(model(), "prog_bsb", "00");
  EXPECT_EQ(read(model(), "read_bsb"), "00");
  EXPECT_EQ(model().memory().bootStatus, 0);
}

TEST_P(Targets, SwitchTheFusesOfTheHardwareByte) {
  const auto& table = model().table();
  // Models whose table has read_fcb set the fuses by writing a whole byte; the others have a
  // command for each fuse and go on to the loop below.
  if (table.find("read_fcb")) {
    // The fuse configuration byte: a data record at 0 of its memory.
    selectFor(model(), "read_fcb");
    EXPECT_EQ(answer(model(), withChecksum(":010000007F")), ".\r\n");
    EXPECT_EQ(read(model(), "read_fcb"), "7F");
    EXPECT_EQ(read(model(), "read_hardware_byte"), "7F");
    return;
  }
  // The steps build on each other from FF, so their order matters, and a cleared bit means
  // enabled: bit 7 goes to 0 for 7F, then bit 6 for 3F, then bit 7 back to 1 for BF and bit 6 for
  // FF.
  for (const auto& [entry, value] : std::vector<std::pair<std::string, std::string>>{{"enable_x2_fuse", "7F"},
                                                                                     {"enable_bljb_fuse", "3F"},
                                                                                     {"disable_x2_fuse", "BF"},
                                                                                     {"disable_bljb_fuse", "FF"}}) {
    EXPECT_EQ(answer(model(), table.text(entry)), ".\r\n") << entry;
    EXPECT_EQ(read(model(), "read_hardware_byte"), value) << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, Targets, testing::ValuesIn(serialModelNames()));

TEST(BootLoaderSize, IsCodedInTheConfigurationOfTheTargetsWithAnAreaInTheFlash) {
  for (const auto& [target, bits] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"rs232-i02", {1, 1, 0}},  // 8 KiB
           {"rs232-i01", {1, 1, 1}},  // its own memory: none in the flash
           {"rs232-s00", {1, 1, 1}}}) {
    const auto model = makeSerialModel(target, kProtocolDir);
    // Cells 17 to 19 line up with bits[0] to bits[2], and only the lowest bit of a cell is
    // compared.
    for (std::uint32_t cell = 17; cell <= 19; ++cell) {
      EXPECT_EQ(model->memory().read(Memory::configuration, cell).value_or(0xAA) & 1, bits[cell - 17])
          << target << " " << cell;
    }
  }
}

}  // namespace
}  // namespace kv::sim
