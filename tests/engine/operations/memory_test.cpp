// Memory selection, erase, named commands, the memory size and security
// levels through the C functions, against the simulated boot loaders.
#include <gtest/gtest.h>

#include <string>

#include "frame/status.h"
#include "kvjniisp.h"
#include "ops_rig.h"
#include "session/session.h"

namespace kv::test {
namespace {

// With entry and tmpl both null the table stays as the protocol file made it. sent is the exact
// text expected on the line.
struct Selection {
  int memory;
  const char* entry;  // put into the table with the text "sel"
  const char* tmpl;   // or "select_memory_n" with this template
  const char* sent;
};

// GoogleTest finds this overload by its name and prints a failing case with it instead of the raw
// bytes of the structure.
void PrintTo(const Selection& c, std::ostream* os) { *os << c.memory << " " << c.sent; }

class MemorySelection : public OpsRig, public testing::WithParamInterface<Selection> {};

TEST_P(MemorySelection, SendsTheEntryOfTheIndex) {
  const auto& c = GetParam();
  startSimulated("RS232_S03", "ZR2164SD");
  if (c.entry != nullptr) putCommand(c.entry, ":030000030199006C");
  if (c.tmpl != nullptr) putCommand("select_memory_n", c.tmpl);
  // The start of the session has already put bytes on the line, so the comparison begins at this
  // length.
  const std::size_t before = line().received().size();
  EXPECT_EQ(ispSelectMemory(c.memory), 1);
  EXPECT_EQ(currentBuffer(), c.memory);
  ASSERT_TRUE(line().waitReceived(before + std::string(c.sent).size(), std::chrono::seconds(5)));
  EXPECT_EQ(line().received().substr(before), c.sent);
}

// For memory 5 the template gets 05 and 00; the bytes 03, 00, 00, 03, 01, 05 and 00 add up to 0C,
// and 100 - 0C in hexadecimal gives the checksum F4. For memory 12, 0060 gets 0C and 00 and stays
// without one.
INSTANTIATE_TEST_SUITE_P(Table, MemorySelection,
                         testing::Values(Selection{0, nullptr, nullptr, ":03000003010000F9"},
                                         Selection{21, "select_memory_ext_mem_cs0", nullptr, ":030000030199006C"},
                                         Selection{28, "select_memory_ext_mem_cs7", nullptr, ":030000030199006C"},
                                         Selection{20, "select_memory_int_ram", nullptr, ":030000030199006C"},
                                         // the numbered template: index, 00 and the checksum after ":"
                                         Selection{5, nullptr, ":0300000301", ":03000003010500F4"},
                                         Selection{2, nullptr, ":0300000301", ":03000003010200F7"},
                                         // without ":" but with "006": index and 00, no checksum
                                         Selection{12, nullptr, "0060", "00600C00"}));

TEST_F(OpsRig, ANumberedTemplateOfNeitherFormSendsNothingAndReturnsZeroAfterTheHostsBufferChanged) {
  startSimulated("RS232_S03", "ZR2164SD");
  // The text has neither a colon nor 006, so no frame can be built from it.
  putCommand("select_memory_n", "select");
  const std::size_t before = line().received().size();
  EXPECT_EQ(ispSelectMemory(4), 0);
  EXPECT_EQ(currentBuffer(), 4);
  // Nothing must arrive, so the wait is expected to run out; it is short because it is spent in
  // full on success.
  EXPECT_FALSE(line().waitReceived(before + 1, std::chrono::milliseconds(100)));
  EXPECT_EQ(storedCode(), PASS);
}

TEST_F(OpsRig, AMemoryWithoutItsEntryIsSelectedOnTheHostSideOnlyWithFourteenLeft) {
  startSimulated("RS232_S03", "ZR2164SD");
  EXPECT_EQ(ispSelectMemory(11), 1);
  EXPECT_EQ(currentBuffer(), 11);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
}

// A selection the target never answered leaves it on the memory it was on:
// it still returns 1, and the long operations stop, sending nothing, until a
// selection reaches the target (the EEPROM's bytes would otherwise be
// written for the flash's).
TEST_F(OpsRig, ASelectionTheTargetNeverAnsweredStopsTheLongOperationsUntilOneDoes) {
  startSimulated("RS232_S03", "ZR2164SD");
  ASSERT_EQ(ispSelectMemory(1), 1);
  // The next frame, the selection of memory 0, goes unanswered: the host moves to the flash while
  // the target stays on the EEPROM.
  line().withModel([&](sim::TargetModel&) {
    model().answerNext(sim::SerialBootLoader::Fault::nothing);
    return 0;
  });
  EXPECT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(storedCode(), TIMEOUT_ERROR);
  writeImage(0x100, pattern(0x10));
  // Frames so far are dropped, so that the count below covers the three operations and the sync.
  forgetFrames();
  EXPECT_EQ(ispProgramAddrRange(0x100, 0x10F, 0), 0);
  EXPECT_EQ(storedCode(), TIMEOUT_ERROR);
  EXPECT_EQ(ispVerifyDevice(0x100, 0x10F), 0);
  EXPECT_EQ(ispBlankCheckAddrRange(0x100, 0x10F), 0);
  // The sync serves as a marker: frames arrive in order, so once it has been taken, a frame sent
  // by the three operations before it would be in the list as well.
  ASSERT_EQ(ispSyncTarget(), 1);
  EXPECT_EQ(framesTaken(1).size(), 1U) << "only the sync went out";
  EXPECT_EQ(targetBytes(sim::Memory::eeprom, 0x100, 0x10), std::vector<std::uint8_t>(0x10, 0xFF));

  ASSERT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(ispProgramAddrRange(0x100, 0x10F, 0), 1) << storedCode();
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0x100, 0x10), pattern(0x10));
}

TEST_F(OpsRig, EraseFallsBackToEraseFlashAndFailsWithFourteenWithoutEither) {
  startSimulated("RS232_S00", "ZR2108SA");
  // The flash is programmed first, so that finding FF afterwards proves an erase.
  writeImage(0, pattern(0x40));
  ASSERT_EQ(ispProgramAddrRange(0, 0x3F, 0), 1);
  forgetFrames();
  EXPECT_EQ(ispEraseDevice(), 1) << storedCode();
  EXPECT_EQ(framesTaken(1).front(), ":03000003070000F3");
  EXPECT_EQ(targetBytes(sim::Memory::flash, 0, 0x40), std::vector<std::uint8_t>(0x40, 0xFF));

  removeCommand("erase_flash");
  EXPECT_EQ(ispEraseDevice(), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
}

TEST_F(OpsRig, EraseComputesTheBootLoaderSizeFromTheConfigurationBitsWhileItIsZero) {
  startSimulated("RS232_I01", "ZR4410PK");
  putCommand("read_boot_loader_size_memoryType", "configuration");
  line().withModel([&](sim::TargetModel&) {
    auto& cells = *model().memory().bytes(sim::Memory::configuration);
    cells[17] = 0xFE;  // b17 = 0
    cells[18] = 0xFF;
    cells[19] = 0xFF;
    return 0;
  });
  EXPECT_EQ(ispEraseDevice(), 1) << storedCode();
  EXPECT_EQ(session().bootloaderSize, 1024U);
  // the host and the target are left on the memory of the bits
  EXPECT_EQ(currentBuffer(), 8);

  // The bits still say 1024, so keeping 4096 shows that a size other than zero is not computed
  // again.
  session().bootloaderSize = 4096;
  EXPECT_EQ(ispEraseDevice(), 1);
  EXPECT_EQ(session().bootloaderSize, 4096U);
}

TEST_F(OpsRig, ExecCmdKeepsFourteenAfterSuccessAndAReadsValueInTheResult) {
  startSimulated("RS232_I01", "ZR4410PK");
  ASSERT_EQ(ispExecCmd("read_fcb"), 1);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_EQ(std::string(ispGetLastResult()), "FF");
  // its memory was selected first
  const auto frames = framesTaken(2);
  ASSERT_GE(frames.size(), 2U);
  // The last frame is the read itself; the one before selects memory 8: 03 + 03 + 01 + 08 is 0F,
  // hence the checksum F1.
  EXPECT_EQ(frames[frames.size() - 2], ":03000003010800F1");

  putCommand("erase_flash", ":03000003070000F3");
  ASSERT_EQ(ispExecCmd("erase_flash"), 1);
  // erase_flash leaves no value of its own, so the FF of read_fcb is still there.
  EXPECT_EQ(std::string(ispGetLastResult()), "FF");
  EXPECT_EQ(ispExecCmd("no_such_command"), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
}

TEST_F(OpsRig, TheMemorySizeIsLeftAsDecimalText) {
  startSimulated("RS232_S02", "ZR2132SC");
  EXPECT_EQ(ispGetMemorySize(), 1);
  EXPECT_EQ(std::string(ispGetLastResult()), "32768");
}

TEST_F(OpsRig, ASecurityLevelSetSelectsTheHostsMemoryAgain) {
  startSimulated("RS232_I01", "ZR4410PK");
  ASSERT_EQ(ispSelectMemory(0), 1);
  forgetFrames();
  EXPECT_EQ(ispSetSecurityLevel(1), 1) << storedCode();
  // Setting the level ends with the selection of memory 0, so that the target is again on the
  // memory the host holds as current.
  EXPECT_EQ(framesTaken().back(), ":03000003010000F9");
  EXPECT_EQ(line().withModel([&](sim::TargetModel&) { return model().memory().protectionLevel(sim::Memory::flash); }),
            1);
  EXPECT_EQ(ispSetSecurityLevel(9), 0);
}

}  // namespace
}  // namespace kv::test
