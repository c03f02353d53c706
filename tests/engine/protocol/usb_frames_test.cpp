// The USB DFU engines download by download against the scripted module: the
// frames they send, the status requests after them, the uploads they ask for
// and what they make of what the device answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "frame/hex_text.h"
#include "frame/log.h"
#include "protocol/usb/usb_dfu_00.h"
#include "support/capture.h"
#include "support/session_access.h"
#include "usb_rig.h"

namespace kv::test {
namespace {

// Counts hex digits, not bytes: zeros(52) stands for 26 bytes, which together with the six bytes
// before them make a 32-byte header.
std::string zeros(std::size_t digits) { return std::string(digits, '0'); }

// The hex pairs of `count` bytes valued `value(i)`.
template <class Value>
std::string pairs(std::size_t count, Value value) {
  std::string text;
  // Two digits for each value, the form in which the rig queues uploads: 0xA0 to 0xA3 become
  // "A0A1A2A3".
  for (std::size_t i = 0; i < count; ++i) text += hexN(value(i), 2);
  return text;
}

// The code a call threw, PASS when it threw nothing.
template <class Call>
int thrownBy(Call call) {
  // Only a Failure is turned into a code. An exception of another type passes through and fails
  // the test.
  try {
    call();
    return PASS;
  } catch (const Failure& failure) {
    const auto code = static_cast<STATUS>(failure.code);
    return code;
  }
}

// Here low and high are both inclusive, and bufferIndex is the buffer the host reports as current,
// from which the engine derives the memory code in the frame.
struct ProgramCase {
  const char* protocol;
  const char* part;
  int bufferIndex;
  std::uint32_t low;
  std::uint32_t high;
  std::string frame;  // the data bytes are 0x10 + their address
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the row in its messages,
// in place of a dump of the struct's bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.protocol << " " << c.low << ".." << c.high; }

class DfuProgramFrame : public UsbRig, public testing::WithParamInterface<ProgramCase> {};

TEST_P(DfuProgramFrame, KeepsEachByteAtItsAddressModuloThePacket) {
  const auto& c = GetParam();
  start(c.protocol, c.part);
  selectBuffer(c.bufferIndex);
  // The fill starts at 0x10000, the offset handed to programData below, so address 0x05 holds
  // 0x15. Data taken from the wrong offset would show up as the FF of the rig's fresh buffer.
  for (std::uint32_t a = 0; a < 0x100; ++a) buffer[0x10000 + a] = static_cast<std::int32_t>(0x10 + a);
  // Answers are queued before the call, because the engine asks for the status while programData
  // is still running.
  queue(statusRecord());
  engine().programData(test::image(), 0x10000, c.low, c.high);
  EXPECT_EQ(takeCalls(), downloaded(c.frame));
}

// A frame is 01, the memory code, low and high, zeros up to the header size, padding, then data.
// In the first row 0x05 modulo 32 is 5, so five zero bytes (ten digits) come before 15 to 19; 0x3F
// needs 31 bytes, or 62 digits. USB_DFU_00 and 01 end with 16 zero bytes. USB_DFU_02 has a 64-byte
// header and no such ending, pads modulo 64 (0x41 gives one byte), and sends code 00 even for
// buffer 5.
INSTANTIATE_TEST_SUITE_P(Table, DfuProgramFrame,
                         testing::Values(ProgramCase{"USB_DFU_00", "ZR4412EK", 0, 0x05, 0x09,
                                                     "0100"
                                                     "0005"
                                                     "0009" +
                                                         zeros(52) + zeros(10) + "1516171819" + zeros(32)},
                                         // A block at a multiple of 32 has no padding; the EEPROM's code.
                                         ProgramCase{"USB_DFU_01", "QM7128RB", 1, 0x20, 0x21,
                                                     "0101"
                                                     "0020"
                                                     "0021" +
                                                         zeros(52) + "3031" + zeros(32)},
                                         ProgramCase{"USB_DFU_00", "ZR4412EK", 2, 0x3F, 0x3F,
                                                     "0102"
                                                     "003F"
                                                     "003F" +
                                                         zeros(52) + zeros(62) + "4F" + zeros(32)},
                                         ProgramCase{"USB_DFU_02", "VX3256CM", 0, 0x41, 0x43,
                                                     "0100"
                                                     "0041"
                                                     "0043" +
                                                         zeros(116) +
                                                         "00"
                                                         "515253"},
                                         // 64-byte packets: 0x80 needs no padding, and 0x20 needs 32 bytes of it.
                                         ProgramCase{"USB_DFU_02", "VX3256CM", 0, 0x80, 0x80,
                                                     "0100"
                                                     "0080"
                                                     "0080" +
                                                         zeros(116) + "90"},
                                         ProgramCase{"USB_DFU_02", "VX3256CM", 5, 0x20, 0x20,
                                                     "0100"
                                                     "0020"
                                                     "0020" +
                                                         zeros(116) + zeros(64) + "30"}));

TEST_F(UsbRig, OnlyTheLowEightBitsOfAnImageElementAreSent) {
  start("USB_DFU_02", "VX3256CM");
  // Bit 8 is set on purpose: 0x1A5 must go out as A5. The address is a multiple of 64, so the byte
  // follows the header directly.
  buffer[0x80] = 0x1A5;
  queue(statusRecord());
  engine().programData(test::image(), 0, 0x80, 0x80);
  EXPECT_EQ(takeCalls(), downloaded("0100"
                                    "0080"
                                    "0080" +
                                    zeros(116) + "A5"));
}

TEST_F(UsbRig, AMemoryWithoutACodeIsRefusedBeforeAnythingIsSent) {
  start("USB_DFU_00", "ZR4412EK");
  // USB_DFU_00 has no code for buffer 3. Programming and reading throw for it, while
  // blankCheckDevice takes its memory as an argument, returns false and only stores the code.
  selectBuffer(3);
  EXPECT_EQ(thrownBy([&] { engine().programData(test::image(), 0, 0, 15); }), INVALID_MEMORY_CONFIGURATION);
  // The code is cleared between the calls, so each check below sees what its own call stored.
  test::setError(PASS);
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0, 15, false); }), INVALID_MEMORY_CONFIGURATION);
  EXPECT_EQ(test::lastError(), INVALID_MEMORY_CONFIGURATION);
  test::setError(PASS);
  EXPECT_FALSE(engine().blankCheckDevice(2, 0, 0, 15));
  EXPECT_EQ(test::lastError(), INVALID_MEMORY_CONFIGURATION);
  EXPECT_EQ(takeCalls(), "");
}

TEST_F(UsbRig, AFailingBufferIndexCallMeansTheFlashWith58Stored) {
  start("USB_DFU_00", "ZR4412EK");
  // The failed host call does not stop the programming: the frame still goes out with memory code
  // 00, nothing is thrown, and only the stored code tells of the failure. The FF sent is the rig's
  // initial fill.
  failDeviceOn("getCurrentBufferIdx");
  queue(statusRecord());
  engine().programData(test::image(), 0, 0x20, 0x20);
  EXPECT_EQ(test::lastError(), JVM_ERROR);
  EXPECT_EQ(takeCalls(), downloaded("0100"
                                    "0020"
                                    "0020" +
                                    zeros(52) + "FF" + zeros(32)));
}

TEST_F(UsbRig, AReadUploadsTheRangeBetweenTwoStatusRequestsAndStoresIt) {
  start("USB_DFU_00", "ZR4412EK");
  selectBuffer(1);
  // The three answers are in the order the engine asks: the status of the read command, the four
  // bytes, then the status after the upload.
  queue(statusRecord());
  queue(pairs(4, [](std::size_t i) { return 0xA0 + i; }));
  queue(statusRecord());
  engine().readMemory(test::image(), 0x10000, 0x0102, 0x0105, false);
  EXPECT_EQ(takeCalls(), downloaded("0301"
                                    "0102"
                                    "0105") +
                             "ReadUSB 4 3000\nDfuGetStatus\n");
  // The slice takes one element more on either side of the four read, 0x10101 and 0x10106, and
  // both must keep their FF. The upload asks for 0x0105 - 0x0102 + 1 = 4 bytes.
  EXPECT_EQ(std::vector<std::int32_t>(buffer.begin() + 0x10101, buffer.begin() + 0x10107),
            (std::vector<std::int32_t>{0xFF, 0xA0, 0xA1, 0xA2, 0xA3, 0xFF}));
}

TEST_F(UsbRig, USBDFU02ReadsTheSelectedMemoryWithoutACode) {
  start("USB_DFU_02", "VX3256CM");
  // Buffer 8 leaves the second byte of the command at 00, where USB_DFU_00 puts a memory code. The
  // range 17 to 18 goes out as 0011 and 0012.
  selectBuffer(8);
  queue(statusRecord());
  queue("0102");
  queue(statusRecord());
  engine().readMemory(test::image(), 0, 17, 18, false);
  EXPECT_EQ(takeCalls(), downloaded("0300"
                                    "0011"
                                    "0012") +
                             "ReadUSB 2 3000\nDfuGetStatus\n");
  EXPECT_EQ(buffer[17], 1);
  EXPECT_EQ(buffer[18], 2);
}

// One short upload for the range 0x10 to 0x13; code is expected both as the thrown and as the
// stored one.
struct ShortCase {
  const char* what;
  std::string upload;  // empty: the upload fails
  std::string statusAfter;
  int code;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.what; }

class DfuShortUpload : public UsbRig, public testing::WithParamInterface<ShortCase> {};

// Fewer bytes than asked are never taken for data: nothing is stored or
// compared, and the read fails with 53 unless the status names a fault.
TEST_P(DfuShortUpload, StoresAndComparesNothing) {
  const auto& c = GetParam();
  // Reading and verifying must treat a short upload alike, so each row runs in both modes, each in
  // a session of its own.
  for (const bool verify : {false, true}) {
    start("USB_DFU_01", "QM7128RB");
    // 0x11 occurs in none of the queued uploads, so a single stored byte would break the all_of
    // check below.
    std::fill(buffer.begin(), buffer.begin() + 0x20, 0x11);
    queue(statusRecord());
    if (!c.upload.empty()) queue(c.upload);
    queue(c.statusAfter);
    EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0x10, 0x13, verify); }), c.code) << verify;
    EXPECT_EQ(test::lastError(), c.code);
    // With nothing compared there is no address of a difference to report, so the last result
    // stays empty.
    EXPECT_EQ(engine().getLastResult(), "");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x20, [](std::int32_t b) { return b == 0x11; }));
    // Ends the session so that the next round can start a new one. GoogleTest calls TearDown once
    // more after the body, and by then host_ is null.
    TearDown();
  }
}

// The range needs four bytes, so "223344" is one short. In the last row the upload is short as
// well, but bStatus 3 in the status after it takes precedence over the read error.
INSTANTIATE_TEST_SUITE_P(Table, DfuShortUpload,
                         testing::Values(ShortCase{"three of four", "223344", statusRecord(), CANNOT_READ_USB},
                                         ShortCase{"none", "", statusRecord(), CANNOT_READ_USB},
                                         ShortCase{"a fault after it", "22", statusRecord(3), DEVICE_PROTECTED_1}));

// One blank check and what the engine makes of the answers. A result of "earlier" means that the
// last result set before the call was left alone.
struct StatusCase {
  const char* what;
  const char* protocol;
  const char* part;
  std::vector<std::string> answers;  // to the status requests and the address upload
  int code;
  std::string result;
  std::string calls;  // after the download
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.protocol << " " << c.what; }

std::string requests(int n) {
  std::string calls;
  for (int i = 0; i < n; ++i) calls += "DfuGetStatus\n";
  return calls;
}

// The "0000" answers are two bytes long where a status record has six, so each makes the engine
// ask again. shortThen(4, statusRecord()) is complete on the fifth request. An empty last adds
// nothing.
std::vector<std::string> shortThen(int n, const std::string& last) {
  std::vector<std::string> answers(static_cast<std::size_t>(n), "0000");
  if (!last.empty()) answers.push_back(last);
  return answers;
}

// Argument-dependent lookup searches only std for these operands, so the table below finds this
// operator by ordinary lookup: it must stay declared ahead of the table and in its namespace.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DfuStatus : public UsbRig, public testing::WithParamInterface<StatusCase> {};

TEST_P(DfuStatus, IsJudgedAfterTheDownload) {
  const auto& c = GetParam();
  start(c.protocol, c.part);
  // A marker, so that a result the engine did not touch can be told from one it cleared.
  engine().setLastResult("earlier");
  for (const auto& answer : c.answers) queue(answer);
  // The second argument, 1, is the page. It is not in the frame, which is 0400, 0800 and FFFF, but
  // returns as the first digit of a failure address.
  EXPECT_EQ(thrownBy([&] { engine().blankCheckDevice(0, 1, 0x0800, 0xFFFF); }), c.code);
  EXPECT_EQ(test::lastError(), c.code);
  EXPECT_EQ(engine().getLastResult(), c.result);
  EXPECT_EQ(takeCalls(), "WriteUSB 04000800FFFF\n" + c.calls);
}

// USB_DFU_00 gives up after five incomplete records and USB_DFU_02 after ten; in "none in five"
// the complete sixth answer is never asked for. Giving up, like a bStatus of 2, 3 or 5, is
// followed by a DfuClearStatus, while a bStatus of 4 passes. After 5 the engine also uploads two
// address bytes: page 1 and "1234" give the result "11234". Without both bytes the code becomes
// TIMEOUT_ERROR and the last result is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, DfuStatus,
    testing::Values(
        StatusCase{"blank", "USB_DFU_00", "ZR4412EK", {statusRecord()}, PASS, "earlier", requests(1)},
        StatusCase{"another bStatus", "USB_DFU_00", "ZR4412EK", {statusRecord(4)}, PASS, "earlier", requests(1)},
        StatusCase{"complete on the fifth request", "USB_DFU_00", "ZR4412EK", shortThen(4, statusRecord()), PASS,
                   "earlier", requests(5)},
        StatusCase{"none in five", "USB_DFU_00", "ZR4412EK", shortThen(5, statusRecord()), CANNOT_READ_USB, "earlier",
                   requests(5) + "DfuClearStatus\n"},
        StatusCase{"complete on the tenth request", "USB_DFU_02", "VX3256CM", shortThen(9, statusRecord()), PASS,
                   "earlier", requests(10)},
        StatusCase{
            "none in ten", "USB_DFU_02", "VX3256CM", {}, CANNOT_READ_USB, "earlier", requests(10) + "DfuClearStatus\n"},
        StatusCase{"errWRITE",
                   "USB_DFU_00",
                   "ZR4412EK",
                   {statusRecord(3)},
                   DEVICE_PROTECTED_1,
                   "earlier",
                   requests(1) + "DfuClearStatus\n"},
        StatusCase{"errFILE",
                   "USB_DFU_02",
                   "VX3256CM",
                   {statusRecord(2)},
                   DEVICE_PROTECTED_2,
                   "earlier",
                   requests(1) + "DfuClearStatus\n"},
        StatusCase{"errCHECK_ERASED",
                   "USB_DFU_00",
                   "ZR4412EK",
                   {statusRecord(5), "1234"},
                   BLANK_CHECK_FAIL,
                   "11234",
                   requests(1) + "DfuClearStatus\nReadUSB 2 5000\n"},
        StatusCase{"errCHECK_ERASED on a later request", "USB_DFU_02", "VX3256CM",
                   shortThen(3, statusRecord(5)) + std::vector<std::string>{"FFFE"}, BLANK_CHECK_FAIL, "1FFFE",
                   requests(4) + "DfuClearStatus\nReadUSB 2 5000\n"},
        StatusCase{"errCHECK_ERASED without its address",
                   "USB_DFU_00",
                   "ZR4412EK",
                   {statusRecord(5)},
                   TIMEOUT_ERROR,
                   "earlier",
                   requests(1) + "DfuClearStatus\nReadUSB 2 5000\n"},
        // One byte of two is no address either.
        StatusCase{"errCHECK_ERASED with half its address",
                   "USB_DFU_02",
                   "VX3256CM",
                   {statusRecord(5), "12"},
                   TIMEOUT_ERROR,
                   "earlier",
                   requests(1) + "DfuClearStatus\nReadUSB 2 5000\n"}));

TEST_F(UsbRig, TheFailureAddressStartsWithTheBlankCheckPagesDigit) {
  start("USB_DFU_02", "VX3256CM");
  queue(statusRecord(5));
  queue("0010");
  // Page 0xC is written as one hex digit before the four of the address, giving "C0010". Memory 7
  // does not show in the frame, which still begins with 0400.
  EXPECT_EQ(thrownBy([&] { engine().blankCheckDevice(7, 0xC, 0, 0xFFFF); }), BLANK_CHECK_FAIL);
  EXPECT_EQ(engine().getLastResult(), "C0010");
  EXPECT_EQ(takeCalls(), "WriteUSB 04000000FFFF\n" + requests(1) + "DfuClearStatus\nReadUSB 2 5000\n");
}

TEST_F(UsbRig, USBDFU00BlankChecksTheEepromWithItsOwnEntry) {
  start("USB_DFU_00", "ZR4412EK");
  queue(statusRecord());
  // Memory 1 changes the second byte of the command to 01; the range follows as for the flash.
  EXPECT_TRUE(engine().blankCheckDevice(1, 0, 0x10, 0x7FF));
  EXPECT_EQ(takeCalls(), downloaded("0401"
                                    "0010"
                                    "07FF"));
}

TEST_F(UsbRig, CommandsUploadOneReplyByteOnlyWhenTheResultIsKept) {
  start("USB_DFU_01", "QM7128RB");
  queue(statusRecord());
  // The fourth argument decides on the upload: here it is false and no ReadUSB follows, although
  // the fifth is true.
  engine().execCmd("060201", 5, 9000, false, true);
  EXPECT_EQ(takeCalls(), downloaded("060201"));
  queue(statusRecord());
  queue("0A");
  // The 9000 passed in does not reach the upload, which is called with 1000.
  engine().execCmd("070000", 0, 9000, true, false);
  EXPECT_EQ(engine().getLastResult(), "0A");
  EXPECT_EQ(takeCalls(), downloaded("070000") + "ReadUSB 1 1000\n");
  // No reply byte is queued this time, so the upload fails although the status was good, and the
  // "0A" kept earlier must survive.
  queue(statusRecord());
  EXPECT_EQ(thrownBy([&] { engine().execCmd("070000", 0, 1000, true, true); }), CANNOT_READ_USB);
  EXPECT_EQ(engine().getLastResult(), "0A");
}

TEST_F(UsbRig, ARefusedCommandDownloadThrows52InUSBDFU00AndLetsTheStatusDecideIn02) {
  start("USB_DFU_00", "ZR4412EK");
  // From here the module reports each download as failed. USB_DFU_00 throws at once and never asks
  // for the status.
  setResult("WriteUSB", 0);
  EXPECT_EQ(thrownBy([&] { engine().execCmd("0601FF", 0, 10000, false, true); }), CANNOT_WRITE_USB);
  EXPECT_EQ(takeCalls(), "WriteUSB 0601FF\n");
  TearDown();

  start("USB_DFU_02", "VX3256CM");
  setResult("WriteUSB", 0);
  queue(statusRecord());
  // USB_DFU_02 only stores the write error and goes on to the status. A good one means no throw,
  // but the stored code stays; the bStatus of 3 queued further down makes the same call throw.
  EXPECT_EQ(thrownBy([&] { engine().execCmd("0601FF", 0, 10000, false, true); }), PASS);
  EXPECT_EQ(test::lastError(), CANNOT_WRITE_USB);
  EXPECT_EQ(takeCalls(), downloaded("0601FF"));
  queue(statusRecord(3));
  EXPECT_EQ(thrownBy([&] { engine().execCmd("0601FF", 0, 10000, false, true); }), DEVICE_PROTECTED_1);
}

TEST_F(UsbRig, StartingTheApplicationSendsTheCommandAndAnEmptyDownloadWithoutStatus) {
  start("USB_DFU_02", "VX3256CM");
  // Four zero digits are appended to the command, so "0604012000" goes out as "06040120000000".
  // The empty download follows only when the first one was accepted: after the refused one below
  // it is missing.
  engine().startApplication("0604012000");
  EXPECT_EQ(takeCalls(), "WriteUSB 06040120000000\nWriteUSB \n");
  setResult("WriteUSB", 0);
  EXPECT_EQ(thrownBy([&] { engine().startApplication("060400"); }), CANNOT_WRITE_USB);
  EXPECT_EQ(takeCalls(), "WriteUSB 0604000000\n");
}

TEST_F(UsbRig, SecurityLevelsAreEntriesOfTheirOwn) {
  start("USB_DFU_00", "ZR4412EK");
  queue(statusRecord());
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 2), 1);
  EXPECT_EQ(takeCalls(), downloaded("060202"));
  // The level is part of the entry's name, so level 3 still finds its command after this. Both
  // kinds of failure come back as 0 with a stored code, and nothing is thrown.
  removeCommand("set_security_level_2");
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 2), 0);
  EXPECT_EQ(test::lastError(), COMMAND_NOT_FOUND);
  queue(statusRecord(3));
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 3), 0);
  EXPECT_EQ(test::lastError(), DEVICE_PROTECTED_1);
}

// The page asked for and the whole selection frame expected for it.
struct PageCase {
  const char* protocol;
  const char* part;
  std::int32_t page;
  std::string frame;  // empty: nothing sent
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.protocol << " page " << c.page; }

class DfuPageFrame : public UsbRig, public testing::WithParamInterface<PageCase> {};

TEST_P(DfuPageFrame, WritesThePageIntoTheSelectionEntry) {
  const auto& c = GetParam();
  start(c.protocol, c.part);
  // Queued for every row; USB_DFU_00 has no pages to select, sends nothing and leaves the record
  // unread.
  queue(statusRecord());
  EXPECT_TRUE(engine().selectPage(c.page));
  EXPECT_EQ(takeCalls(), c.frame.empty() ? "" : downloaded(c.frame, 1));
}

// USB_DFU_01 writes the page into the fourth byte alone, so 0x12 gives 0503001200. USB_DFU_02
// spreads it over the last two bytes, high byte first, so 0x1234 gives 0503001234.
INSTANTIATE_TEST_SUITE_P(Table, DfuPageFrame,
                         testing::Values(PageCase{"USB_DFU_00", "ZR4412EK", 1, ""},
                                         PageCase{"USB_DFU_01", "QM7128RB", 1, "0503000100"},
                                         PageCase{"USB_DFU_01", "QM7128RB", 0x12, "0503001200"},
                                         PageCase{"USB_DFU_02", "VX3256CM", 2, "0503000002"},
                                         PageCase{"USB_DFU_02", "VX3256CM", 0x1234, "0503001234"}));

TEST_F(UsbRig, USBDFU01SelectsTheMemoryPageByItsPageOnlyAndLogsTheSelection) {
  start("USB_DFU_01", "QM7128RB");
  requireErrors().setDebugMode(true);
  CapturedFd out(1);
  queue(statusRecord());
  // The page is the second argument, 0 here; the 1 before it must not appear in the frame.
  EXPECT_TRUE(engine().selectMemoryPage(1, 0));
  const std::string log = out.take();
  requireErrors().setDebugMode(false);
  EXPECT_EQ(log.find("USB_DFU_01::selectPage\n"), 0U) << log;
  EXPECT_NE(log.find(" >> 0503000000\n"), std::string::npos) << log;
  EXPECT_EQ(takeCalls(), downloaded("0503000000"));
}

TEST_F(UsbRig, PageSelectionWithAnEmptyMissingOrShortEntry) {
  for (const char* protocol : {"USB_DFU_01", "USB_DFU_02"}) {
    start(protocol, "VX3256CM");
    // An empty entry means there is nothing to send and counts as success. One too short to hold
    // the page is treated like a missing one.
    putCommand("select_memory_page", "");
    EXPECT_TRUE(engine().selectPage(1)) << protocol;
    putCommand("select_memory_page", "0503");
    EXPECT_FALSE(engine().selectPage(1)) << protocol;
    EXPECT_EQ(test::lastError(), COMMAND_NOT_FOUND);
    test::setError(PASS);
    removeCommand("select_memory_page");
    EXPECT_FALSE(engine().selectPage(1)) << protocol;
    EXPECT_EQ(test::lastError(), COMMAND_NOT_FOUND);
    EXPECT_EQ(takeCalls(), "") << protocol;
    // Queued only now, after the check that the three calls before sent nothing. With a full entry
    // the command does go out, and the device's bStatus decides.
    queue(statusRecord(2));
    putCommand("select_memory_page", "0503000000");
    EXPECT_FALSE(engine().selectPage(1)) << protocol;
    EXPECT_EQ(test::lastError(), DEVICE_PROTECTED_2);
    TearDown();
  }
}

TEST_F(UsbRig, USBDFU00VerifyStopsAtTheFirstDifference) {
  start("USB_DFU_00", "ZR4412EK");
  std::fill(buffer.begin(), buffer.end(), 0);
  queue(statusRecord());
  // The image is all zeros, so the third byte, 55 at 0x12, is the first difference and gives
  // "10012" with page 1 in front. The 66 at 0x14 differs as well but is not reported.
  queue("0000550066");
  queue(statusRecord());
  CapturedFd out(1);
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0x10000, 0x10, 0x14, true); }), VERIFY_FAIL);
  EXPECT_EQ(out.take(), "") << "only USB_DFU_02 shows the bytes";
  EXPECT_EQ(engine().getLastResult(), "10012");
  EXPECT_EQ(buffer[0x10012], 0) << "nothing is stored when verifying";
}

// Here differsAt is the address of the one uploaded byte that is 00 while the image and the other
// bytes are FF.
struct DfuWindowCase {
  const char* what;
  std::int32_t bufferOffset;
  int bufferIndex;
  std::uint32_t differsAt;
  std::string result;  // empty: verified
};

void PrintTo(const DfuWindowCase& c, std::ostream* os) { *os << c.what; }

class Dfu02BootLoaderWindow : public UsbRig, public testing::WithParamInterface<DfuWindowCase> {};

TEST_P(Dfu02BootLoaderWindow, LeavesTheBootLoaderOutOfPageZeroOfTheFlash) {
  const auto& c = GetParam();
  start("USB_DFU_02", "VX3256CM");
  selectBuffer(c.bufferIndex);
  // The block 0x0F00 to 0x10FF straddles this size, with 0x100 bytes on each side of the boot
  // loader's end.
  session().bootloaderSize = 0x1000;
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  // [0x0F00, 0x10FF]: each byte received for its own address.
  queue(statusRecord());
  // The index becomes an address again: a difference at 0x1000 is byte 0x100 of the upload.
  queue(pairs(0x200, [&](std::size_t i) { return 0x0F00 + i == c.differsAt ? 0x00 : 0xFF; }));
  queue(statusRecord());
  CapturedFd out(1);
  const int code = thrownBy([&] { engine().readMemory(test::image(), c.bufferOffset, 0x0F00, 0x10FF, true); });
  const std::string shown = out.take();
  if (c.result.empty()) {
    EXPECT_EQ(code, PASS);
    EXPECT_EQ(shown, "");
  } else {
    EXPECT_EQ(code, VERIFY_FAIL);
    EXPECT_EQ(engine().getLastResult(), c.result);
    // Both values are printed in decimal: the image's FF as 255 and the received byte as 0.
    EXPECT_EQ(shown, "Expected = 255Found = 0\n");
  }
}

// 0x0FFF is the last address left out and 0x1000 the first one compared. Page 1 and the EEPROM are
// compared from the block's first byte, since the window applies to page 0 of the flash alone.
INSTANTIATE_TEST_SUITE_P(Table, Dfu02BootLoaderWindow,
                         testing::Values(DfuWindowCase{"flash page 0 below the boot loader's end", 0, 0, 0x0FFF, ""},
                                         DfuWindowCase{"flash page 0 at its end", 0, 0, 0x1000, "01000"},
                                         DfuWindowCase{"flash page 0 at the block's end", 0, 0, 0x10FF, "010FF"},
                                         DfuWindowCase{"flash page 1", 0x10000, 0, 0x0F00, "10F00"},
                                         DfuWindowCase{"EEPROM", 0, 1, 0x0F00, "00F00"}));

TEST_F(UsbRig, USBDFU02VerifiesNothingOfABlockInsideTheBootLoader) {
  start("USB_DFU_02", "VX3256CM");
  session().bootloaderSize = 0x1000;
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  queue(statusRecord());
  // Sixteen bytes that all differ from the image's FF, so comparing even one of them would fail
  // the read.
  queue(pairs(0x10, [](std::size_t) { return 0; }));
  queue(statusRecord());
  EXPECT_EQ(thrownBy([&] { engine().readMemory(test::image(), 0, 0x100, 0x10F, true); }), PASS);
}

TEST_F(UsbRig, USBDFU02BlankChecksEveryMemoryWithOneEntryAndLogsIt) {
  start("USB_DFU_02", "VX3256CM");
  requireErrors().setDebugMode(true);
  CapturedFd out(1);
  queue(statusRecord());
  // Memory 5 still goes out as 0400, the command used for the flash.
  EXPECT_TRUE(engine().blankCheckDevice(5, 0, 0x10, 0x1F));
  const std::string log = out.take();
  requireErrors().setDebugMode(false);
  EXPECT_EQ(log.find("USB_DFU_02::blankCheckDevice\n"), 0U) << log;
  EXPECT_EQ(takeCalls(), downloaded("0400"
                                    "0010"
                                    "001F"));
}

TEST_F(UsbRig, TheUnpagedEngineSendsNothingToSynchroniseOrSelect) {
  start("USB_DFU_00", "ZR4412EK");
  EXPECT_TRUE(engine().syncTarget());
  EXPECT_TRUE(engine().selectMemoryPage(0, 1));
  EXPECT_TRUE(engine().updateCmdsIds(3));
  EXPECT_EQ(engine().selectCanNode(1), 0);
  engine().enterIspMode(1, 2);
  engine().programStart(test::memory(), 0, 0xFFFF);
  EXPECT_EQ(takeCalls(), "");
  EXPECT_EQ(test::lastError(), PASS);
  // The cast throws if the session holds an engine of another class. 32 is the modulus behind the
  // padding in the program frames above.
  EXPECT_EQ(dynamic_cast<USB_DFU_00&>(engine()).packetSize(), 32);
}

}  // namespace
}  // namespace kv::test
