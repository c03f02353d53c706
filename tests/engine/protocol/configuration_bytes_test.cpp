// The identification, special and fuse bytes through the C door: the exact
// frames against a scripted target, and the values against the simulated
// boot loaders.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/drev.h"
#include "kvjniisp.h"
#include "serial_rig.h"
#include "support/capture.h"
#include "support/jvm.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

using Frames = std::vector<std::string>;

// The plain acknowledgement. A script needs one for each memory selection and each write, in the
// order the engine sends them.
constexpr const char* kDone = ".\r\n";
// A one-byte read's answer on an I-series line without echo.
std::string byteRead(const std::string& value) { return "\r\n0000=" + value + "\r\n"; }

// Tests either start one session directly or run several through startAgain(). The scripted ones
// queue all answers before the call, so the number and order of the answers must fit the frames
// the engine will send.
class ConfigurationBytes : public SerialRig {
 protected:
  // The boot-loader size outlives a session; the programs after these tests
  // expect none.
  void TearDown() override {
    SerialRig::TearDown();
    session().bootloaderSize = 0;
  }
  // A fresh session and target for each case of a test.
  void startAgain(const std::string& protocol, const std::string& part) {
    // This calls the base TearDown(), so bootloaderSize is not cleared between the cases of a
    // test. The last session is left to the fixture's own TearDown().
    if (started_) SerialRig::TearDown();
    started_ = true;
    startSimulated(protocol, part);
  }
  // Only startAgain() sets this. A session begun with startSimulated() or startScripted() is
  // therefore not ended by a later startAgain(), and a test should not mix them.
  bool started_ = false;
  std::string result() { return ispGetLastResult(); }
  int currentBuffer() { return test::drev(env()).device().currentBufferIdx(); }
  // Every frame once the target has taken `count`, with any that came after
  // them within a short wait.
  Frames frames(std::size_t count) {
    // The first call waits for the expected frames, and the pause gives a surplus one time to
    // arrive. Comparing the whole list then also shows that nothing more was sent.
    framesTaken(count);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return framesTaken(count);
  }
};

// Signature bytes.

TEST_F(ConfigurationBytes, SignatureLeavesTheFourValuesEachFollowedByABlank) {
  startScripted("RS232_I01", "ZR4410PK");
  for (const char* value : {"1E", "51", "FF", "03"}) {
    script().answer(kDone);  // the signature memory's selection
    script().answer(byteRead(value));
  }
  EXPECT_EQ(ispReadSignatureBytes(), 1);
  EXPECT_EQ(result(), "1E 51 FF 03 ");
  const std::string select = command("select_memory_signature");
  // The signature memory is selected again before each of the four reads, though it has not
  // changed. No selection of the host's memory follows the last read.
  EXPECT_EQ(frames(8), (Frames{select, command("read_manuf_id"), select, command("read_family_code_id"), select,
                               command("read_device_name_id"), select, command("read_device_rev_id")}));
  EXPECT_EQ(storedCode(), PASS);
}

TEST_F(ConfigurationBytes, SignatureWithoutMemoryTypesReadsWithoutSelecting) {
  startScripted("RS232_I01", "ZR4410PK");
  // Without its _memoryType entry a read goes out alone, so the script below holds four values and
  // no acknowledgements.
  for (const char* entry : {"read_manuf_id", "read_family_code_id", "read_device_name_id", "read_device_rev_id"}) {
    removeCommand(std::string(entry) + "_memoryType");
  }
  for (const char* value : {"58", "4B", "56", "01"}) script().answer(byteRead(value));
  EXPECT_EQ(ispReadSignatureBytes(), 1);
  EXPECT_EQ(result(), "58 4B 56 01 ");
  EXPECT_EQ(frames(4), (Frames{command("read_manuf_id"), command("read_family_code_id"), command("read_device_name_id"),
                               command("read_device_rev_id")}));
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND) << "the missing selection's code stays";
}

TEST_F(ConfigurationBytes, SignatureWithoutTheRevisionFailsAfterThreeReads) {
  startScripted("RS232_I01", "ZR4410PK");
  removeCommand("read_device_rev_id");
  for (const char* value : {"58", "4B", "56"}) {
    script().answer(kDone);
    script().answer(byteRead(value));
  }
  // The fourth selection is sent before the missing read command is noticed. It needs this answer
  // and makes seven frames: three pairs and one selection.
  script().answer(kDone);
  EXPECT_EQ(ispReadSignatureBytes(), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_EQ(result(), "56") << "the last read's value, not the collected text";
  EXPECT_EQ(frames(7).size(), 7U);
}

TEST_F(ConfigurationBytes, SignatureFailsWithTheExchangesCode) {
  startScripted("RS232_S00", "ZR2132SC");
  // This protocol ends a value with a dot and sends no selection first, so the two answers belong
  // to two reads. The X that answers the second one becomes the checksum code.
  script().answer("58.\r\n");
  script().answer("X\r\n");
  EXPECT_EQ(ispReadSignatureBytes(), 0);
  EXPECT_EQ(storedCode(), CHECKSUM_ERROR);
}

TEST_F(ConfigurationBytes, SignatureOfEachSimulatedTarget) {
  for (const auto& [protocol, part] : std::vector<std::pair<std::string, std::string>>{
           {"RS232_I01", "ZR4410PK"}, {"RS232_I02", "VX3256CM"}, {"RS232_S03", "ZR2132SC"}}) {
    startAgain(protocol, part);
    EXPECT_EQ(ispReadSignatureBytes(), 1) << protocol;
    EXPECT_EQ(result(), "58 4B 56 01 ") << protocol;
  }
}

// Special bytes.

TEST_F(ConfigurationBytes, ReadingAByteSelectsItsMemoryAndThenTheHostsAgain) {
  startSimulated("RS232_I01", "ZR4410PK");
  // Buffer 3 is the boot loader's, which is why the last of the three frames selects the boot
  // loader memory and not flash.
  selectBuffer(3);
  EXPECT_EQ(ispReadSpecialByte(1), 1);
  EXPECT_EQ(result(), "FC");
  EXPECT_EQ(frames(3),
            (Frames{command("select_memory_configuration"), command("read_sbv"), command("select_memory_bootloader")}));
  EXPECT_EQ(currentBuffer(), 3);
}

TEST_F(ConfigurationBytes, TheBootLoaderVersionAlsoGivesTheBootLoaderSize) {
  struct Case {
    const char* protocol;
    const char* part;
    std::vector<std::uint8_t> bits;  // cells 17 to 19; empty: as the target has them
    std::uint32_t size;
  };
  // Bit 0 of each of the three cells picks the size: 0, 1, 1 gives 1024, 0, 1, 0 gives 16384 and
  // 0, 0, 0 gives 65536. FE, FF, FE reads as 0, 1, 0.
  const Case cases[] = {
      {"RS232_I01", "ZR4410PK", {0, 1, 1}, 1024},
      {"RS232_I01", "ZR4410PK", {0xFE, 0xFF, 0xFE}, 16384},  // bit 0 alone counts
      {"RS232_I01", "ZR4410PK", {0, 0, 0}, 65536},
      {"RS232_I01", "ZR4410PK", {}, 0},
      {"RS232_I02", "VX3256CM", {}, 8192},
  };
  for (const auto& c : cases) {
    startAgain(c.protocol, c.part);
    line().withModel([&](sim::TargetModel&) {
      // With no bits given the loop does not run and the target keeps its own cells.
      for (std::size_t i = 0; i < c.bits.size(); ++i)
        (*model().memory().bytes(sim::Memory::configuration))[17 + i] = c.bits[i];
      return 0;
    });
    // 77 is not the size of any case, so a read that leaves the old value fails, including where 0
    // is expected.
    session().bootloaderSize = 77;
    selectBuffer(3);
    EXPECT_EQ(ispReadSpecialByte(0), 1) << c.size;
    EXPECT_EQ(result(), "12") << "the version, not the size bits";
    EXPECT_EQ(session().bootloaderSize, c.size);
    EXPECT_EQ(currentBuffer(), 3) << "the host and the target are back on their memory";
    EXPECT_EQ(framesTaken(1).back(), command("select_memory_bootloader"));
  }
}

TEST_F(ConfigurationBytes, ReadingWithoutAMemoryTypeSendsTheReadAlone) {
  startSimulated("RS232_I01", "ZR4410PK");
  removeCommand("read_sbv_memoryType");
  EXPECT_EQ(ispReadSpecialByte(1), 1);
  // The selection after the read is still sent although none came before it. It names flash
  // because the test chose no other buffer.
  EXPECT_EQ(frames(2), (Frames{command("read_sbv"), command("select_memory_flash")}));
  EXPECT_EQ(result(), "FF") << "the flash byte at 2: the memory was not selected";
}

struct ReadCase {
  int index;
  std::string value;
};

TEST_F(ConfigurationBytes, EveryByteOfASimulatedTargetReads) {
  startSimulated("RS232_S02", "ZR2132SC");
  // Indices 8 to 11 give 58, 4B, 56 and 01, the same four values that the signature read collects.
  const ReadCase cases[] = {{1, "FC"}, {2, "FF"},  {3, "FF"},  {4, "FF"},  {6, "D7"},  {7, "A0"}, {8, "58"},
                            {9, "4B"}, {10, "56"}, {11, "01"}, {12, "FF"}, {15, "FF"}, {19, "FF"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ispReadSpecialByte(c.index), 1) << c.index;
    EXPECT_EQ(result(), c.value) << c.index;
  }
}

TEST_F(ConfigurationBytes, AReplyWithoutAValueIsNoRead) {
  startScripted("RS232_I01", "ZR4410PK");
  script().answer(kDone);
  // The line is well formed but has nothing after the equals sign. That must count as a failed
  // read and not as a value of zero.
  script().answer("\r\n0000=\r\n");
  EXPECT_EQ(ispReadSpecialByte(2), 0);
  EXPECT_EQ(storedCode(), WRONG_TARGET_REPLY);
  EXPECT_EQ(frames(2).size(), 2U) << "the memory is not selected again";
}

TEST_F(ConfigurationBytes, IndicesOutsideTheTableAreUnknownCommands) {
  startSimulated("RS232_I01", "ZR4410PK");
  for (const int index : {20, -1, 255}) {
    // The register keeps its code until another is stored, so without this reset the second and
    // third index would pass on the first one's code.
    test::setError(PASS);
    EXPECT_EQ(ispReadSpecialByte(index), 0) << index;
    EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  }
  EXPECT_TRUE(nothingSent());
}

TEST_F(ConfigurationBytes, WritingAByteSendsTheLowBitsWithTheChecksum) {
  startSimulated("RS232_I01", "ZR4410PK");
  selectBuffer(3);
  // Only the low byte of 0x1FC is written. In the record, 01 + 00 + 02 + 00 + FC = FF, and the
  // checksum that brings the sum to 100 is 01.
  EXPECT_EQ(ispWriteSpecialByte(1, 0x1FC), 1);
  EXPECT_EQ(frames(2), (Frames{command("select_memory_configuration"), ":01000200FC01"}));
  EXPECT_EQ(currentBuffer(), 3) << "the host's buffer is back; the target's memory is not selected again";
  test::setError(PASS);
  // The value is written and then read back from the simulated target, which shows that the frame
  // is also understood and not only well formed.
  EXPECT_EQ(ispWriteSpecialByte(2, 0x5A), 1);
  EXPECT_EQ(ispReadSpecialByte(2), 1);
  EXPECT_EQ(result(), "5A");
}

TEST_F(ConfigurationBytes, TheBootStatusWriteOfATwoByteTemplate) {
  startScripted("RS232_I01", "ZR4410PK");
  // The value 00 and a checksum are appended to the two template bytes: 04 + 00 + 00 = 04, whose
  // complement is FC. That makes the eight characters waited for below.
  putCommand("prog_bsb", "0400");
  line().send(kDone);  // the target cannot frame the text, so the answer is told in advance
  EXPECT_EQ(ispWriteSpecialByte(3, 0), 1);
  EXPECT_TRUE(line().waitReceived(8, std::chrono::seconds(2)));
  EXPECT_EQ(line().received(), "040000FC");
}

TEST_F(ConfigurationBytes, BytesWithoutAWriteEntryAreNotWritten) {
  startSimulated("RS232_I01", "ZR4410PK");
  // The register is preset to a code that this path would not store. Reading an unknown index
  // stores COMMAND_NOT_FOUND, but writing one returns 0 and leaves the register alone.
  test::setError(TIMEOUT_ERROR);
  for (const int index : {0, 6, 7, 8, 9, 10, 11, 20, -3}) EXPECT_EQ(ispWriteSpecialByte(index, 1), 0) << index;
  EXPECT_EQ(storedCode(), TIMEOUT_ERROR) << "no code stored";
  EXPECT_TRUE(nothingSent());
}

TEST_F(ConfigurationBytes, AFailedWriteKeepsTheExchangesCode) {
  startScripted("RS232_I01", "ZR4410PK");
  // The first answer is for the memory selection, so the P meets the write itself and gives the
  // protection code.
  script().answer(kDone);
  script().answer("P\r\n");
  EXPECT_EQ(ispWriteSpecialByte(5, 0x12), 0);
  EXPECT_EQ(storedCode(), DEVICE_PROTECTED_1);
}

TEST_F(ConfigurationBytes, BannersNameTheByteOrFuse) {
  startSimulated("RS232_I01", "ZR4410PK");
  ispSetDebugMode(1);
  // The value is printed as its low byte in hexadecimal, so 0x1FC shows as fc. An index or fuse
  // without a name leaves its place empty, hence the two blanks. The calls' results do not matter
  // here, since the banner comes before any exchange.
  const std::pair<std::string, std::function<void()>> cases[] = {
      {"\n***** ispReadSpecialByte SOFTWARE_BOOT_VECTOR *****\n", [] { ispReadSpecialByte(1); }},
      {"\n***** ispReadSpecialByte  *****\n", [] { ispReadSpecialByte(20); }},
      {"\n***** ispWriteSpecialByte BOOT_STATUS_BYTE fc *****\n", [] { ispWriteSpecialByte(3, 0x1FC); }},
      {"\n***** ispWriteSpecialByte EXTRA_BYTE 0 *****\n", [] { ispWriteSpecialByte(5, 0); }},
      {"\n***** ispReadSignatureBytes *****\n", [] { ispReadSignatureBytes(); }},
      {"\n***** ispEnableFuseBit X2_FUSE *****\n", [] { ispEnableFuseBit(2); }},
      {"\n***** ispDisableFuseBit OSC_FUSE *****\n", [] { ispDisableFuseBit(0); }},
      {"\n***** ispEnableFuseBit  *****\n", [] { ispEnableFuseBit(7); }},
  };
  for (const auto& [banner, call] : cases) {
    // A new capture for each case makes its log start with its own banner. Only the beginning is
    // compared, because the log of the exchange may follow.
    CapturedFd out(1);
    call();
    const std::string log = out.take();
    EXPECT_EQ(log.substr(0, banner.size()), banner) << log;
  }
  ispSetDebugMode(0);
}

// Fuse bits.

TEST_F(ConfigurationBytes, FuseThroughTheConfigurationByte) {
  startScripted("RS232_I01", "ZR4410PK");
  selectBuffer(3);
  // The five answers are for the selection, the read, the write, the read back and the selection
  // of the host's memory. Enabling a fuse clears its bit: fuse 2 is bit 7, so FF becomes 7F, and
  // the record's checksum is 80 because 01 + 7F = 80.
  for (const char* reply : {kDone, "\r\n0000=FF\r\n", kDone, "\r\n0000=7F\r\n", kDone}) script().answer(reply);
  EXPECT_EQ(ispEnableFuseBit(2), 1);
  const std::string select = command("select_memory_configuration");
  EXPECT_EQ(frames(5), (Frames{select, command("read_fcb"), ":010000007F80", command("read_fcb"),
                               command("select_memory_bootloader")}));
  EXPECT_EQ(result(), "7F");
  EXPECT_EQ(currentBuffer(), 3);
}

TEST_F(ConfigurationBytes, FuseDisabledBySettingItsBit) {
  startScripted("RS232_I01", "ZR4410PK");
  // Fuse 1 is bit 6, so 80 becomes C0. The record sums to 01 + C0 = C1, which gives the checksum
  // 3F. The other bits must come from the byte read, not from a default.
  for (const char* reply : {kDone, "\r\n0000=80\r\n", kDone, "\r\n0000=C0\r\n", kDone}) script().answer(reply);
  EXPECT_EQ(ispDisableFuseBit(1), 1);
  EXPECT_EQ(frames(5)[2], ":01000000C03F");
}

TEST_F(ConfigurationBytes, FuseThroughItsOwnCommand) {
  startScripted("RS232_S00", "ZR2132SC");
  // The configuration byte's way fails here without sending anything, so the first answer already
  // belongs to the fuse's own command. The hardware byte is then read for the result: BF is FF
  // with bit 6 cleared.
  script().answer(kDone);
  script().answer("BF.\r\n");
  script().answer(kDone);
  EXPECT_EQ(ispEnableFuseBit(1), 1);
  EXPECT_EQ(frames(3),
            (Frames{command("enable_bljb_fuse"), command("read_hardware_byte"), command("select_memory_flash")}));
  EXPECT_EQ(result(), "BF");
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND) << "the first way's failure stays in the register";
}

TEST_F(ConfigurationBytes, FuseThroughTheHardwareByte) {
  startScripted("RS232_S00", "ZR2132SC");
  // With the fuse's own command removed, and no configuration byte in this protocol, the hardware
  // byte is the way left. It is read, changed and written: FF without bit 7 is 7F, appended to the
  // template added here.
  removeCommand("enable_x2_fuse");
  putCommand("prog_hardware_byte", ":030000030C0800");
  for (const char* reply : {"FF.\r\n", kDone, "7F.\r\n", kDone}) script().answer(reply);
  EXPECT_EQ(ispEnableFuseBit(2), 1);
  EXPECT_EQ(frames(4), (Frames{command("read_hardware_byte"), ":030000030C08007F", command("read_hardware_byte"),
                               command("select_memory_flash")}));
}

TEST_F(ConfigurationBytes, FusesWithoutABitAreUnknownCommands) {
  startSimulated("RS232_I01", "ZR4410PK");
  // Each of these must fail in both directions and before anything is sent.
  for (const int fuse : {0, 3, 4, -1}) {
    test::setError(PASS);
    EXPECT_EQ(ispEnableFuseBit(fuse), 0) << fuse;
    EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
    EXPECT_EQ(ispDisableFuseBit(fuse), 0) << fuse;
  }
  EXPECT_TRUE(nothingSent());
}

TEST_F(ConfigurationBytes, WhenEveryWayFailsTheLastWaysCodeStays) {
  startScripted("RS232_I01", "ZR4410PK");
  // Reading a special byte goes on without a memory type, but the fuse's way through the
  // configuration byte gives up when the entry is missing. Together with the missing hardware byte
  // read, no way gets as far as sending a frame.
  removeCommand("read_fcb_memoryType");
  removeCommand("read_hardware_byte");
  selectBuffer(3);
  EXPECT_EQ(ispEnableFuseBit(2), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_TRUE(nothingSent());
  EXPECT_EQ(currentBuffer(), 3);
}

TEST_F(ConfigurationBytes, AFuseIsNeverWrittenFromAByteThatWasNotRead) {
  startScripted("RS232_I01", "ZR4410PK");
  // The configuration byte's read answers no value; the hardware byte's
  // neither.
  for (const char* reply : {kDone, "\r\n0000=\r\n", "\r\n0000=\r\n"}) script().answer(reply);
  EXPECT_EQ(ispDisableFuseBit(2), 0);
  EXPECT_EQ(storedCode(), WRONG_TARGET_REPLY);
  EXPECT_EQ(frames(3),
            (Frames{command("select_memory_configuration"), command("read_fcb"), command("read_hardware_byte")}));
}

TEST_F(ConfigurationBytes, FusesOfTheSimulatedTargets) {
  startAgain("RS232_I01", "ZR4410PK");
  // The target keeps its state between calls: FF becomes 7F, then 3F with bit 6 cleared as well,
  // and BF once fuse 2 is disabled and bit 7 is set again.
  EXPECT_EQ(ispEnableFuseBit(2), 1);
  EXPECT_EQ(ispEnableFuseBit(1), 1);
  EXPECT_EQ(result(), "3F");
  EXPECT_EQ(ispDisableFuseBit(2), 1);
  EXPECT_EQ(result(), "BF");
  EXPECT_EQ(ispReadSpecialByte(4), 1);
  EXPECT_EQ(result(), "BF") << "the hardware byte is the fuse byte";
  // An echoing boot loader: the write's echo is read with its answer.
  startAgain("RS232_I02", "VX3256CM");
  EXPECT_EQ(ispEnableFuseBit(2), 1);
  EXPECT_EQ(result(), "7F");
  EXPECT_EQ(ispReadSignatureBytes(), 1);
  EXPECT_EQ(result(), "58 4B 56 01 ") << "nothing left on the line";
  // This protocol reaches the same values, 7F and then FF, on a new target whose fuse byte starts
  // out unprogrammed.
  startAgain("RS232_S04", "ZR2132SC");
  EXPECT_EQ(ispEnableFuseBit(2), 1);
  EXPECT_EQ(result(), "7F");
  EXPECT_EQ(ispDisableFuseBit(2), 1);
  EXPECT_EQ(result(), "FF");
}

}  // namespace
}  // namespace kv::test
