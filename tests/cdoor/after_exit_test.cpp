// The C door after ispExit, call by call, as the README tells it: the port,
// the driver module and the error register are gone, while the virtual
// machine, the host's object (its part, its image) and the protocol engine
// outlive the exit. A process of its own: the session it ends is its only one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kvjniisp.h"
#include "sim/models.h"
#include "sim/pty_target.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

std::string corpus(const char* name) { return std::string(KV_CORPUS_DIR) + "/" + name; }

// A session on the serial line up to the synchronisation.
void startSession(const std::string& port) {
  ASSERT_EQ(ispInit(), 1);
  ASSERT_EQ(ispSelectDevice("ZR4410PK"), 1);
  ASSERT_EQ(ispSelectCommHardware(1), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispOpenRs232Port(port.c_str(), 115200), 1) << ispGetLastErrorMssg() << " " << ispGetLastErrorDetail();
  ASSERT_NE(ispSyncTarget(), 0) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectMemory(0), 1);
}

struct Call {
  const char* name;
  std::function<int()> call;
  int after;  // its result after ispExit
};

TEST(CDoorAfterExit, EachCallAsTheReadmeTellsIt) {
  kv::sim::PtyTarget target(kv::sim::makeModel("rs232-i01"));
  const kv::test::TempDir dir;
  const std::string hex = corpus("c8051/blink.ihx");
  const std::string port = target.path();
  ASSERT_NO_FATAL_FAILURE(startSession(port));
  ASSERT_EQ(ispParseHexFile(hex.c_str()), 1);
  ASSERT_EQ(ispProgramDevice(), 1) << ispGetLastErrorMssg();
  const std::string result = ispGetLastResult();
  const int index = ispGetDeviceIndex("ZR4410PK");
  ASSERT_GE(index, 0);
  ispExit();

  // No register: no code, no message, no detail; the message table stays.
  EXPECT_EQ(ispGetLastError(), 0);
  EXPECT_STREQ(ispGetLastErrorMssg(), "");
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  EXPECT_STREQ(ispGetErrorMssgFromIdx(4), "Timeout error.");
  ASSERT_NE(ispGetErrorVecPtr(), nullptr);
  EXPECT_STREQ(ispGetErrorVecPtr()[26], "Verify device fail at ");
  // The engine keeps its last result and the last operation's progress.
  EXPECT_EQ(ispGetLastResult(), result);
  EXPECT_EQ(ispGetTaskCompletionPercent(), 100);
  EXPECT_EQ(ispGetCurrHiAddr(), 0xA0U);

  const std::string written = dir.file("written.hex");
  const std::string read = dir.file("read.hex");
  const std::string log = dir.file("log.txt");
  const std::string elf = corpus("cortexm/m3_blink.elf");
  const Call calls[] = {
      // The host's object answers: the part, its memories and their image.
      {"ispSelectDevice", [] { return ispSelectDevice("ZR4410PK"); }, 1},
      {"ispGetDeviceIndex", [] { return ispGetDeviceIndex("ZR4410PK"); }, index},
      {"ispGetDeviceIndex of an unknown part", [] { return ispGetDeviceIndex("NO_SUCH_PART"); }, -1},
      {"ispSelectMemory", [] { return ispSelectMemory(0); }, 1},
      {"ispParseHexFile", [&] { return ispParseHexFile(hex.c_str()); }, 1},
      {"ispWriteHexFile", [&] { return ispWriteHexFile(0, 0xA0, written.c_str(), 0); }, 1},
      {"ispFillBufferAddrRange", [] { return ispFillBufferAddrRange(0x100, 0x10F, "A5"); }, 1},
      {"ispRandomizeBuffer", [] { return ispRandomizeBuffer(); }, 1},
      {"ispSetLogEnabled", [] { return ispSetLogEnabled(true); }, 1},
      {"ispGetBufferAddrLo", [] { return ispGetBufferAddrLo() == 1 && std::string(ispGetLastResult()) == "00000"; }, 1},
      {"ispGetBufferAddrHi", [] { return ispGetBufferAddrHi() == 1 && std::string(ispGetLastResult()) == "000A0"; }, 1},
      {"ispGetMemorySize", [] { return ispGetMemorySize() == 1 && std::string(ispGetLastResult()) == "65536"; }, 1},
      // The serial engine has nothing to do for it, and sends nothing.
      {"ispEnterIspMode", [] { return ispEnterIspMode(1, 0); }, 1},
      {"ispParseElfFile of a part it fits",
       [&] {
         return ispSelectDevice("VX3256CM") == 1 && ispParseElfFile(elf.c_str()) == 1 &&
                        ispSelectDevice("ZR4410PK") == 1
                    ? 1
                    : 0;
       },
       1},
      // Whatever needs the port, the module or the register fails.
      {"ispSelectCommHardware", [] { return ispSelectCommHardware(1); }, 0},
      {"ispOpenRs232Port", [&] { return ispOpenRs232Port(port.c_str(), 115200); }, 0},
      {"ispOpenCanPort", [] { return ispOpenCanPort(0, 500, 0); }, 0},
      {"ispOpenUsbPort", [] { return ispOpenUsbPort(); }, 0},
      {"ispSetTimeout", [] { return ispSetTimeout(10, 1); }, 0},
      {"ispSetAutoIsp", [] { return ispSetAutoIsp(1, 1); }, 0},
      {"ispSetDtrLow", [] { return ispSetDtrLow(); }, 0},
      {"ispSetDtrHigh", [] { return ispSetDtrHigh(); }, 0},
      {"ispSetRtsLow", [] { return ispSetRtsLow(); }, 0},
      {"ispSetRtsHigh", [] { return ispSetRtsHigh(); }, 0},
      {"ispSyncTarget", [] { return ispSyncTarget(); }, 0},
      {"ispUpdateCmdsIds", [] { return ispUpdateCmdsIds(0); }, 0},
      {"ispSelectCanNode", [] { return ispSelectCanNode(1); }, 0},
      {"ispInitOcd", [] { return ispInitOcd("R51"); }, 0},
      {"ispExitOcdProgrammer", [] { return ispExitOcdProgrammer(); }, 0},
      {"ispSerialize", [] { return ispSerialize(0, 0x200, 1234, 10, "number"); }, 0},
      {"ispEraseDevice", [] { return ispEraseDevice(); }, 0},
      {"ispExecCmd", [] { return ispExecCmd("sync"); }, 0},
      {"ispSetSecurityLevel", [] { return ispSetSecurityLevel(1); }, 0},
      {"ispProgramAddrRange", [] { return ispProgramAddrRange(0, 0xA0, 0); }, 0},
      {"ispProgramDevice", [] { return ispProgramDevice(); }, 0},
      {"ispReadDevice", [] { return ispReadDevice(0, 0xA0); }, 0},
      {"ispReadAddrRange", [&] { return ispReadAddrRange(0, 0xA0, read.c_str(), 0); }, 0},
      {"ispVerifyDevice", [] { return ispVerifyDevice(0, 0xA0); }, 0},
      {"ispBlankCheckMemory", [] { return ispBlankCheckMemory(); }, 0},
      {"ispBlankCheckAddrRange", [] { return ispBlankCheckAddrRange(0, 0xFF); }, 0},
      {"ispEnterAppliMode", [] { return ispEnterAppliMode(0, 0); }, 0},
      {"ispReadSignatureBytes", [] { return ispReadSignatureBytes(); }, 0},
      {"ispReadSpecialByte", [] { return ispReadSpecialByte(0); }, 0},
      {"ispWriteSpecialByte", [] { return ispWriteSpecialByte(1, 0xFC); }, 0},
      {"ispEnableFuseBit", [] { return ispEnableFuseBit(2); }, 0},
      {"ispDisableFuseBit", [] { return ispDisableFuseBit(2); }, 0},
  };
  const std::size_t heard = target.received().size();
  for (const Call& c : calls) {
    EXPECT_EQ(c.call(), c.after) << c.name << " after ispExit";
    EXPECT_EQ(ispGetLastError(), 0) << c.name << " stored a code without a register";
  }
  // The image as the host holds it, written out.
  EXPECT_NE(kv::test::TempDir::read(written).find(":1000000002000602009375810912009DE5826003DB"), std::string::npos);
  EXPECT_TRUE(kv::test::TempDir::read(read).empty());
  // Nothing reached the target after the exit.
  EXPECT_EQ(target.received().size(), heard);

  // The void calls do nothing that needs a register: no debug mode, no log
  // file; the data log still goes to standard output, and a stop request is
  // kept (below).
  ispSetDebugMode(1);
  ispOpenLogFile(log.c_str());
  ispStartOcdProgrammer("R51");
  ispStopCurrentOperation();
  {
    kv::test::CapturedFd out(1);
    ispDataLog("after the exit\n");
    EXPECT_EQ(ispSelectMemory(0), 1);  // no banner without debug mode
    EXPECT_EQ(out.take(), "after the exit\n");
  }
  EXPECT_TRUE(kv::test::TempDir::read(log).empty());
  ispExit();  // again: nothing left to end

  // A new init starts a whole session; the stop asked for after the exit is
  // still there, and the next long operation takes it: it ends after its
  // first block, and says 1.
  ASSERT_NO_FATAL_FAILURE(startSession(port));
  EXPECT_EQ(ispReadDevice(0, 0xFFFF), 1);
  EXPECT_LT(ispGetTaskCompletionPercent(), 100);
  ispExit();
}

}  // namespace
