// The C door with each CAN protocol: a host without Java selects a CAN part,
// the serial-line CAN adapter and a node, then programs, verifies, reads back
// and blank-checks the simulated node through the real libKvCanRs232.so on a
// pty; the node's faults come back as the register's codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kvjniisp.h"
#include "sim/can_adapter_target.h"
#include "sim/pty_target.h"
#include "support/temp_dir.h"

namespace {

// An Intel HEX file of [low, high], byte a holding value(a).
template <class Value>
std::string hexFile(unsigned low, unsigned high, Value value) {
  // Writes one record and sums its bytes on the way; the checksum is the value that brings the sum
  // to 0 modulo 256. record(0, 4, {0, 1}) sums 2 + 4 + 1 = 7, so the line is :020000040001F9.
  const auto record = [](unsigned address, unsigned type, const std::vector<unsigned>& bytes) {
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()), address & 0xFFFF, type);
    std::string line = head;
    for (const unsigned b : bytes) {
      std::snprintf(head, sizeof head, "%02X", b);
      line += head;
      sum += b;
    }
    // The outer mask matters when the sum's low byte is 0: 0x100 would otherwise print as three
    // digits.
    std::snprintf(head, sizeof head, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + head;
  };
  std::string text;
  unsigned upper = 0;
  // The step is the a++ inside the inner loop, so each pass writes one data record of at most 16
  // bytes that stays within one 64 KB page.
  for (unsigned a = low; a <= high;) {
    // Data records carry only 16 address bits, so a type 4 record gives the upper half whenever it
    // changes. From 0xFFC0 to 0x1003F that is four data records, one type 4 record with 0001, then
    // four more from address 0000.
    if ((a >> 16) != upper) {
      upper = a >> 16;
      text += record(0, 4, {upper >> 8, upper & 0xFF});
    }
    std::vector<unsigned> bytes;
    const unsigned address = a;
    while (a <= high && bytes.size() < 16 && (a >> 16) == upper) bytes.push_back(value(a++) & 0xFF);
    text += record(address, 0, bytes);
  }
  return text + ":00000001FF\n";
}

// Loads the image from a HEX file of the values.
template <class Value>
bool load(kv::test::TempDir& dir, unsigned low, unsigned high, Value value) {
  // The same name serves each load, so a later image takes the place of the earlier file.
  const std::string path = dir.write("image.hex", hexFile(low, high, value));
  return ispParseHexFile(path.c_str()) == 1;
}

// The a >> 8 term sets pages apart: 7 * 256 is 0 modulo 256, so without it addresses 0x100 apart
// would hold equal bytes and a block written to the wrong page could go unnoticed.
unsigned varied(unsigned a) { return (a * 7 + (a >> 8)) & 0xFF; }
unsigned zero(unsigned) { return 0; }

std::string protocolDir() {
  const char* home = std::getenv("KVISP_HOME");
  return std::string(home != nullptr ? home : "") + "/protocols";
}

struct CanFlowCase {
  const char* target;
  const char* part;
  unsigned low;  // a range crossing the page boundary where the part has two
  unsigned high;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter.
void PrintTo(const CanFlowCase& c, std::ostream* os) { *os << c.target; }

// Puts a simulated node behind a pty and opens the C door on it, up to the CAN port but without
// selecting a node, since the tests check that step themselves. target_ owns the model; model_ is
// a plain pointer into it, valid only as long as target_ lives.
class CDoorCan : public testing::TestWithParam<CanFlowCase> {
 protected:
  void SetUp() override {
    auto model = kv::sim::makeCanModel(GetParam().target, protocolDir());
    ASSERT_NE(model, nullptr);
    // Taken before the move below empties the unique_ptr.
    model_ = model.get();
    target_ = std::make_unique<kv::sim::PtyTarget>(std::move(model));
    // The pty's path is known only once the target exists, and it must be in the environment
    // before the port is opened.
    setenv("KVISP_CAN_SERIAL_DEVICE", target_->path().c_str(), 1);
    ASSERT_EQ(ispInit(), 1);
    ASSERT_EQ(ispSelectDevice(GetParam().part), 1);
    ASSERT_EQ(ispSelectCommHardware(3), 1) << ispGetLastErrorMssg();
    ASSERT_EQ(ispOpenCanPort(0, 500, 0), 1) << ispGetLastErrorMssg();
  }
  void TearDown() override {
    // The session ends while the pty still exists; only then is the target destroyed, and model_
    // with it.
    ispExit();
    target_.reset();
    unsetenv("KVISP_CAN_SERIAL_DEVICE");
  }
  template <class F>
  auto withNode(F&& f) {
    // The callback's own argument is the base type, which is ignored in favour of model_, as
    // node() is reached through the adapter type.
    return target_->withModel([&](kv::sim::TargetModel&) { return f(model_->node()); });
  }

  std::unique_ptr<kv::sim::PtyTarget> target_;
  kv::sim::SerialCanAdapterTarget* model_ = nullptr;
  kv::test::TempDir dir_;
};

TEST_P(CDoorCan, SelectsANodeProgramsVerifiesReadsBackAndBlankChecks) {
  const auto& c = GetParam();
  // Programming is tried before any node is selected, to see the refusal and its code 31.
  EXPECT_EQ(ispProgramAddrRange(c.low, c.high, 0), 0) << "no node selected";
  EXPECT_EQ(ispGetLastError(), 31);
  ASSERT_EQ(ispSelectCanNode(1), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispBlankCheckAddrRange(c.low, c.high), 1) << ispGetLastErrorMssg();

  ASSERT_TRUE(load(dir_, c.low, c.high, varied));
  ASSERT_EQ(ispProgramAddrRange(c.low, c.high, 0), 1) << ispGetLastErrorMssg();
  // The last address of the range and the one after it are both read, so a range that ends a byte
  // short or a byte late shows up.
  EXPECT_EQ(withNode([&](kv::sim::CanNode& n) { return n.memory().read(kv::sim::Memory::flash, c.high); }),
            varied(c.high));
  EXPECT_EQ(withNode([&](kv::sim::CanNode& n) { return n.memory().read(kv::sim::Memory::flash, c.high + 1); }), 0xFF);
  ASSERT_EQ(ispVerifyDevice(c.low, c.high), 1) << ispGetLastErrorMssg();

  // The image cleared, then read back from the node: it verifies again.
  ASSERT_TRUE(load(dir_, c.low, c.high, zero));
  // This failure proves that the zeros replaced the image. Only then does the verify after
  // ispReadDevice show that the bytes came from the node.
  EXPECT_EQ(ispVerifyDevice(c.low, c.high), 0);
  EXPECT_EQ(ispGetLastError(), 26);
  ASSERT_EQ(ispReadDevice(c.low, c.high), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispVerifyDevice(c.low, c.high), 1) << ispGetLastErrorMssg();

  EXPECT_EQ(ispBlankCheckAddrRange(c.low, c.high), 0);
  EXPECT_EQ(ispGetLastError(), 28);
  // The 128 bytes just past the range are still erased, so the failure above comes from the
  // programmed data alone.
  ASSERT_EQ(ispBlankCheckAddrRange(c.high + 1, c.high + 0x80), 1) << ispGetLastErrorMssg();

  // A byte the node holds otherwise is named by its offset.
  withNode([&](kv::sim::CanNode& n) { return n.memory().program(kv::sim::Memory::flash, c.low + 9, 0); });
  // The zero written at low + 9 is a real difference in each case, as varied gives 0xD0, 0x7E and
  // 0xBE there.
  EXPECT_EQ(ispVerifyDevice(c.low, c.high), 0);
  EXPECT_EQ(ispGetLastError(), 26);
  char address[8];
  // Five digits, as the result text has them: low = 0x1F0 gives 001F9.
  std::snprintf(address, sizeof address, "%05X", c.low + 9);
  EXPECT_STREQ(ispGetLastResult(), address);
}

TEST_P(CDoorCan, AProtectedNodeRefusesProgrammingUntilErased) {
  const auto& c = GetParam();
  ASSERT_EQ(ispSelectCanNode(1), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSetSecurityLevel(1), 1) << ispGetLastErrorMssg();
  ASSERT_TRUE(load(dir_, c.low, c.high, varied));
  // The level set above makes the node refuse with 21; the same call succeeds after the erase, so
  // the image and range were not the cause.
  EXPECT_EQ(ispProgramAddrRange(c.low, c.high, 0), 0);
  EXPECT_EQ(ispGetLastError(), 21);
  ASSERT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispProgramAddrRange(c.low, c.high, 0), 1) << ispGetLastErrorMssg();
  // Selecting the node again closes it: nothing more is programmed.
  EXPECT_EQ(ispSelectCanNode(1), 0);
  EXPECT_EQ(ispGetLastError(), 31);
  EXPECT_EQ(ispProgramAddrRange(c.low, c.high, 0), 0);
  EXPECT_EQ(ispGetLastError(), 31);
}

// The first range crosses 0x200 and the second 0x10000, which needs the type 4 record in the HEX
// file. The third is 72 bytes long, so its last data record holds 8 bytes instead of 16.
INSTANTIATE_TEST_SUITE_P(Protocols, CDoorCan,
                         testing::Values(CanFlowCase{"can-00", "ZC4064CA", 0x1F0, 0x26F},
                                         CanFlowCase{"can-01", "ZC5128CB", 0xFFC0, 0x1003F},
                                         CanFlowCase{"can-02", "ZC4032CC", 0x7F00, 0x7F47}));

// Sets the faults on the model before it moves into the target, then programs the two halves of
// one image apart: 0x105 lies in the first and recovers, 0x11A lies in the second and does not.
TEST(CDoorCanRepair, Can02ReportsAByteThatNeverTakes) {
  auto model = kv::sim::makeCanModel("can-02", protocolDir());
  ASSERT_NE(model, nullptr);
  model->node().failProgramming(kv::sim::Memory::flash, 0x105, 2);         // takes at the third attempt
  model->node().failProgramming(kv::sim::Memory::flash, 0x11A, SIZE_MAX);  // never
  kv::sim::PtyTarget target(std::move(model));
  setenv("KVISP_CAN_SERIAL_DEVICE", target.path().c_str(), 1);
  ASSERT_EQ(ispInit(), 1);
  ASSERT_EQ(ispSelectDevice("ZC4032CC"), 1);
  ASSERT_EQ(ispSelectCommHardware(3), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispOpenCanPort(0, 500, 0), 1) << ispGetLastErrorMssg();
  ASSERT_EQ(ispSelectCanNode(1), 1);
  kv::test::TempDir dir;
  // One load covers both halves, so the two programming calls below differ only in their range.
  ASSERT_TRUE(load(dir, 0x100, 0x11F, [](unsigned) { return 0x3CU; }));
  EXPECT_EQ(ispProgramAddrRange(0x100, 0x10F, 0), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispVerifyDevice(0x100, 0x10F), 1) << "repaired while programming";
  EXPECT_EQ(ispProgramAddrRange(0x110, 0x11F, 0), 0);
  EXPECT_EQ(ispGetLastError(), 26);
  // The result names the failing byte itself, not the start of the range at 0x110.
  EXPECT_STREQ(ispGetLastResult(), "0011A");
  ispExit();
  unsetenv("KVISP_CAN_SERIAL_DEVICE");
}

}  // namespace
