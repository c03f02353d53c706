// The banners of the operations' C functions in debug mode.
#include <gtest/gtest.h>

#include <string>

#include "kvjniisp.h"
#include "ops_rig.h"
#include "support/capture.h"

namespace kv::test {
namespace {

// The arguments mix decimal and hexadecimal so that the printed base shows: 4096 must appear as
// 1000, and the last argument 10 of ispReadAddrRange as a. The operations' results are left aside.
TEST_F(OpsRig, EachOperationLogsItsBannerWithAddressesInLowerCaseHexadecimal) {
  startSimulated("RS232_S03", "ZR2164SD");
  writeImage(0x1000, pattern(0x100));
  // Descriptor 1 is captured after the set-up and before debug mode is on.
  CapturedFd out(1);
  ispSetDebugMode(1);
  ispSelectMemory(0);
  ispProgramAddrRange(4096, 0x10FF, 0);
  ispVerifyDevice(0x1000, 0x10FF);
  ispReadDevice(0xFF, 0xFF);
  ispReadAddrRange(0x40, 0x4F, "", 10);
  ispBlankCheckAddrRange(0x2000, 0x2FFF);
  ispEraseDevice();
  ispExecCmd("erase_flash");
  ispSetSecurityLevel(2);
  ispBlankCheckMemory();
  ispSetDebugMode(0);
  const std::string log = out.take();
  // Each banner is looked for anywhere in the text, so neither their order nor what the operations
  // log in between matters.
  for (const char* banner :
       {"\n***** ispSelectMemory 0 *****\n", "\n***** ispProgramAddrRange 1000 10ff    *****\n",
        "\n***** ispVerifyDevice 1000 10ff    *****\n", "\n***** ispReadDevice ff ff    *****\n",
        "\n***** ispReadAddrRange 40 4f  a\n", "\n***** ispBlankCheckAddrRange 2000 2fff    *****\n",
        "\n***** ispEraseDevice *****\n", "\n***** ispExecCmd erase_flash *****\n",
        "\n***** ispSetSecurityLevel 2 *****\n", "\n***** ispBlankCheckMemory *****\n"}) {
    EXPECT_NE(log.find(banner), std::string::npos) << banner;
  }
}

}  // namespace
}  // namespace kv::test
