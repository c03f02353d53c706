// The CAN engines through the real serial-line CAN adapter module on a pty,
// against the simulated adapter and node: node selection, programming with
// each protocol's frames, reading back, verifying, blank checks, and the
// node's and the adapter's faults reported with their codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "comm/comm_port.h"
#include "comm/select_driver.h"
#include "host/drev.h"
#include "protocol/can/can_00.h"
#include "session/session.h"
#include "sim/can_adapter_target.h"
#include "sim/pty_target.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/shipped_protocols.h"

namespace kv::test {
namespace {

// The fixture owns the host reference and target_. engine_ and model_ are borrowed: the engine
// belongs to the session's protocol and the model to target_, so both are usable only between
// start() and TearDown().
class CanPty : public testing::Test {
 protected:
  // The buffer is detached while the session still exists, and the engine goes before
  // endSession(). Clearing the device variable keeps this pty's path from reaching a later test.
  void TearDown() override {
    session().nativeBuffer.attachForTest({});
    session().protocol.reset();
    endSession();
    target_.reset();
    if (host_ != nullptr) env()->DeleteGlobalRef(host_);
    unsetenv("KVISP_CAN_SERIAL_DEVICE");
  }

  // The order matters. The driver path is cleared first so that the real module is loaded, the
  // engine is created only once its part and protocol table are loaded, and the device variable
  // names the pty before openCan() uses it. The stored code is then set to PASS, so that a test
  // sees only codes stored after the start.
  void start(const std::string& target, const std::string& protocol, const std::string& part) {
    unsetenv("KVISP_DRIVER_PATH");
    host_ = startSession();
    ASSERT_TRUE(test::selectDriver(3)) << "the adapter module";
    callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", part);
    callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", protocol);
    createProtocol(protocol);
    engine_ = dynamic_cast<CAN_00*>(session().protocol.get());
    ASSERT_NE(engine_, nullptr);
    auto model = sim::makeCanModel(target, protocolDir());
    ASSERT_NE(model, nullptr);
    // The plain pointer is taken before the model moves into target_, which holds it from then on.
    // Later access goes through withModel().
    model_ = model.get();
    target_ = std::make_unique<sim::PtyTarget>(std::move(model));
    setenv("KVISP_CAN_SERIAL_DEVICE", target_->path().c_str(), 1);
    ASSERT_TRUE(requirePort().openCan(0, 500, 0)) << "OpenCAN through the pty";
    session().nativeBuffer.attachForTest(buffer);
    test::setError(PASS);
  }

  // Runs f on the simulated node inside the target's withModel(), which passes the base type, so
  // the lambda ignores that argument and uses model_ for its concrete type. The auto return type
  // drops references, so the caller gets a copy that it can examine after the call.
  template <class F>
  auto withNode(F&& f) {
    return target_->withModel([&](sim::TargetModel&) { return f(model_->node()); });
  }
  // The same path as withNode(), for the adapter itself: its bit rate, channel state and received
  // lines.
  template <class F>
  auto withAdapter(F&& f) {
    return target_->withModel([&](sim::TargetModel&) { return f(*model_); });
  }
  void selectBuffer(int index) { test::drev(env()).device().setCurrentBuffer(index); }

  // What the programming operation does for one page: its start frame, then
  // blocks of 8 data bytes.
  void program(std::int32_t page, std::uint32_t low, std::uint32_t high) {
    ASSERT_TRUE(engine().selectPage(page));
    engine().programStart(test::memory(), low, high);
    // Both bounds are inclusive and the last block may be short. For 0x10 to 0x3A the blocks start
    // at 0x10, 0x18, 0x20, 0x28, 0x30 and 0x38, and the last one holds three bytes, 0x38 to 0x3A.
    for (std::uint32_t from = low; from <= high; from += 8) {
      engine().programData(test::image(), page << 16, from, std::min(from + 7, high));
    }
  }
  // What the block reader does: blocks of 8 bytes, the adapter's size.
  void read(std::int32_t page, std::uint32_t low, std::uint32_t high, bool verify) {
    // With verify set the node's bytes are compared with the buffer and a difference throws.
    // Without it they are stored in the buffer.
    ASSERT_TRUE(engine().selectPage(page));
    for (std::uint32_t from = low; from <= high; from += 8) {
      engine().readMemory(test::image(), page << 16, from, std::min(from + 7, high), verify);
    }
  }

  CAN_00& engine() { return *engine_; }
  std::vector<std::int32_t> buffer = std::vector<std::int32_t>(0x20000, 0xFF);

 private:
  jobject host_ = nullptr;
  CAN_00* engine_ = nullptr;
  sim::SerialCanAdapterTarget* model_ = nullptr;
  std::unique_ptr<sim::PtyTarget> target_;
};

// bufferIndex serves both as the host's buffer and, cast to sim::Memory, as the node's memory, so
// the two numberings must agree.
struct FlowCase {
  const char* target;
  const char* protocol;
  const char* part;
  int bufferIndex;
  std::int32_t page;
  bool blankCheckable;  // the family's blank check knows the memory
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case when it reports
// a failure.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.protocol << " buffer " << c.bufferIndex; }

class CanPtyFlow : public CanPty, public testing::WithParamInterface<FlowCase> {};

TEST_P(CanPtyFlow, SelectsProgramsReadsBackVerifiesAndBlankChecks) {
  const auto& c = GetParam();
  start(c.target, c.protocol, c.part);
  selectBuffer(c.bufferIndex);
  // The page is the upper part of the address: page 1 starts at 0x10000. The buffer's 0x20000
  // cells hold pages 0 and 1, so a case with a higher page would index past its end.
  const std::int32_t base = c.page << 16;
  // No node is selected yet, so the check must fail with the closed code, even for a memory whose
  // blank check is not supported.
  EXPECT_FALSE(engine().blankCheckDevice(c.bufferIndex, c.page, 0, 0xFF));
  EXPECT_EQ(test::lastError(), CAN_NODE_CLOSED);
  EXPECT_EQ(engine().selectCanNode(1), 1);
  if (c.blankCheckable) {
    EXPECT_TRUE(engine().blankCheckDevice(c.bufferIndex, c.page, 0, 0xFF)) << "erased";
  }

  // The pattern runs from 0x70 at 0x10 to 0x96 at 0x3A (58 * 7 = 406, low byte 0x96). In this
  // range it is never 0xFF or 0, so no programmed byte can pass for an erased one or for the zeros
  // filled in below.
  for (std::uint32_t a = 0x10; a < 0x3B; ++a) buffer[base + a] = static_cast<std::int32_t>((a * 7) & 0xFF);
  program(c.page, 0x10, 0x3A);
  const auto memory = static_cast<sim::Memory>(c.bufferIndex);
  // The last programmed byte and the one after it show that the short final block stops exactly at
  // 0x3A.
  EXPECT_EQ(withNode([&](sim::CanNode& n) { return n.memory().read(memory, base + 0x3A); }), (0x3A * 7) & 0xFF);
  EXPECT_EQ(withNode([&](sim::CanNode& n) { return n.memory().read(memory, base + 0x3B); }), 0xFF);

  read(c.page, 0x10, 0x3A, true);
  std::vector<std::int32_t> copy(buffer.begin() + base + 0x10, buffer.begin() + base + 0x3B);
  // The range is zeroed after the verify, so the comparison can succeed only if the second read
  // really brings the values back from the node.
  std::fill(buffer.begin() + base + 0x10, buffer.begin() + base + 0x3B, 0);
  read(c.page, 0x10, 0x3A, false);
  EXPECT_EQ(std::vector<std::int32_t>(buffer.begin() + base + 0x10, buffer.begin() + base + 0x3B), copy);

  if (c.blankCheckable) {
    EXPECT_FALSE(engine().blankCheckDevice(c.bufferIndex, c.page, 0, 0xFF));
    EXPECT_EQ(test::lastError(), BLANK_CHECK_FAIL);
    // The result is the page digit followed by four digits for the first byte that is not blank:
    // "00010" on page 0, "10010" on page 1.
    EXPECT_EQ(engine().getLastResult(), std::to_string(c.page) + "0010");
    // From 0x3B to the end of the page nothing was programmed, so the same memory is blank again
    // when the check starts there.
    EXPECT_TRUE(engine().blankCheckDevice(c.bufferIndex, c.page, 0x3B, 0xFFFF));
  }

  // A byte the node holds otherwise.
  withNode([&](sim::CanNode& n) { return n.memory().program(memory, base + 0x20, 0); });
  // The cell at 0x20 held 0xE0 (32 * 7 = 224) and now holds 0, while the buffer still has 0xE0.
  // The verify must therefore stop in the third block.
  EXPECT_EQ(test::thrownForm([&] { read(c.page, 0x10, 0x3A, true); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), VERIFY_FAIL);
  char address[8];
  // Five digits hold the page and the offset, "00020" or "10020", in the same form as the blank
  // check's result.
  std::snprintf(address, sizeof address, "%05X", base + 0x20);
  EXPECT_EQ(engine().getLastResult(), address);
}

// The CAN_01 case works on page 1, so its addresses need more than 16 bits. Buffer 2 of CAN_00
// still runs programming, reading and verifying, but skips the blank checks that expect an answer
// about its contents.
INSTANTIATE_TEST_SUITE_P(Protocols, CanPtyFlow,
                         testing::Values(FlowCase{"can-00", "CAN_00", "ZC4064CA", 0, 0, true},
                                         FlowCase{"can-00", "CAN_00", "ZC4064CA", 1, 0, true},
                                         FlowCase{"can-00", "CAN_00", "ZC4064CA", 2, 0, false},
                                         FlowCase{"can-01", "CAN_01", "ZC5128CB", 0, 1, true},
                                         FlowCase{"can-02", "CAN_02", "ZC4032CC", 0, 0, true},
                                         FlowCase{"can-02", "CAN_02", "ZC4032CC", 1, 0, true}));

TEST_F(CanPty, Can02RepairsAByteThatTakesLateAndFailsOneThatNeverDoes) {
  start("can-02", "CAN_02", "ZC4032CC");
  ASSERT_EQ(engine().selectCanNode(1), 1);
  for (std::uint32_t a = 0; a < 16; ++a) buffer[a] = static_cast<std::int32_t>(a);
  withNode([](sim::CanNode& n) {
    // Address 3 gets a limited failure count of 2 and address 12 one that cannot run out. They lie
    // in different blocks of 8, so the first block can succeed and the second must fail.
    n.failProgramming(sim::Memory::flash, 3, 2);
    n.failProgramming(sim::Memory::flash, 12, SIZE_MAX);
    return 0;
  });
  // Nothing may be thrown here: the engine has to get byte 3 programmed within this call despite
  // the failures.
  program(0, 0, 7);
  EXPECT_EQ(withNode([](sim::CanNode& n) { return n.memory().read(sim::Memory::flash, 3); }), 3);
  // The second block is sent directly, without another page selection or start frame. The result
  // below is address 12 in hexadecimal, the byte that failed, not 8, where the block starts.
  EXPECT_EQ(test::thrownForm([&] { engine().programData(test::image(), 0, 8, 15); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), VERIFY_FAIL);
  EXPECT_EQ(engine().getLastResult(), "0000C");
}

TEST_F(CanPty, TheNodesFaultsReachTheEngineWithTheirCodes) {
  start("can-00", "CAN_00", "ZC4064CA");
  ASSERT_EQ(engine().selectCanNode(1), 1);
  // The faults are queued and used up one for each answer, so their order here must match the
  // order of the three failing reads below.
  withNode([](sim::CanNode& n) {
    n.answerNext(sim::CanNode::Fault::nothing);
    n.answerNext(sim::CanNode::Fault::wrongId);
    n.answerNext(sim::CanNode::Fault::protected_);
    return 0;
  });
  requirePort().setTimeout(1, false);  // the next read waits a second, not the engine's five
  // Silence is thrown as a plain integer, whereas a wrong identifier or a protection answer is
  // thrown as a status. Callers that catch these must handle both forms.
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), Failure::Form::plainInt);
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR);
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), CAN_ID_INVALID);
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0, 7, false); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), DEVICE_PROTECTED_3);
  // The fault queue is empty now. This read must not throw, which shows that the three failures
  // left the line and the node usable.
  engine().readMemory(test::image(), 0, 0, 7, false);

  // Protection set by the table's own frame refuses writes, and erasing
  // lifts it.
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 1), 1);
  // The start frame is already refused, before any data is sent.
  EXPECT_EQ(test::thrownForm([&] { engine().programStart(test::memory(), 0, 7); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), DEVICE_PROTECTED_3);
  // The frame is identifier 714, length 02 and data 01FF. The start that follows has to pass
  // without an exception, which is the check that the protection is gone.
  engine().execCmd("7140201FF", 0, 10000, false, true);
  engine().programStart(test::memory(), 0, 7);

  // Selecting the open node again closes it.
  EXPECT_EQ(engine().selectCanNode(1), 0);
  EXPECT_EQ(test::lastError(), CAN_NODE_CLOSED);
  // A node that is not on the bus does not answer.
  requirePort().setTimeout(1, false);
  EXPECT_EQ(test::thrownForm([&] { engine().selectCanNode(9); }), Failure::Form::plainInt);
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR);
}

TEST_F(CanPty, GarbageFromTheAdapterFailsTheCall) {
  start("can-00", "CAN_00", "ZC4064CA");
  ASSERT_EQ(engine().selectCanNode(1), 1);
  // The garbage is set up only after the node is open, so it meets the next command's answer and
  // not the selection's.
  withAdapter([](sim::SerialCanAdapterTarget& a) {
    a.answerGarbage();
    return 0;
  });
  EXPECT_EQ(test::thrownForm([&] { engine().execCmd("7140201FF", 0, 10000, false, true); }), Failure::Form::plainInt);
  EXPECT_EQ(test::lastError(), CANNOT_WRITE_PORT);
  // The line is still usable.
  engine().execCmd("7140201FF", 0, 10000, false, true);
}

TEST_F(CanPty, TheFilterPassesOnlyTheGroupAsked) {
  start("can-01", "CAN_01", "ZC5128CB");
  // 0x71 is the group that the node already answers in, so the update changes nothing for it. The
  // channel must be open afterwards, and the selection below must still work.
  EXPECT_TRUE(engine().updateCmdsIds(0x71));
  EXPECT_TRUE(withAdapter([](sim::SerialCanAdapterTarget& a) { return a.channelOpen(); }));
  EXPECT_EQ(engine().selectCanNode(1), 1);
  // The table and the filter move to another group: the node, in group 71,
  // hears none of the frames, and the adapter would hold its answers back.
  EXPECT_TRUE(engine().updateCmdsIds(0x42));
  requirePort().setTimeout(1, false);
  EXPECT_EQ(test::thrownForm([&] { engine().selectCanNode(1); }), Failure::Form::plainInt);
  EXPECT_EQ(test::lastError(), TIMEOUT_ERROR);
  const auto lines = withAdapter([](sim::SerialCanAdapterTarget& a) { return a.lines(); });
  // The code is the group in the top seven bits of the acceptance register: 0x42 << 25 =
  // 0x84000000. In the mask a set bit means "ignore", so 01FFFFFF compares just those seven bits
  // and passes identifiers 420 to 42F.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "M84000000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "m01FFFFFF"), lines.end());
}

TEST_F(CanPty, AnIdentifierUpdateMovesTheTableAndTheFilterToANodesGroup) {
  start("can-00", "CAN_00", "ZC4064CA");
  withNode([](sim::CanNode& n) {
    n.setGroup(0x42);
    return 0;
  });
  requirePort().setTimeout(1, false);
  // The first attempt has to time out. Otherwise the success after the update would not show that
  // the update was what reached the node.
  EXPECT_EQ(test::thrownForm([&] { engine().selectCanNode(1); }), Failure::Form::plainInt)
      << "the table's group is another";
  EXPECT_TRUE(engine().updateCmdsIds(0x42));
  EXPECT_EQ(engine().selectCanNode(1), 1);
  // The selection's identifier is the new group followed by the digit 0, where the group 71 table
  // gives 710.
  EXPECT_EQ(engine().lastCanCmdId(), "420");
  // The values are address plus one, so the byte at 7 is 8 and differs from both an erased cell
  // and its own address.
  for (std::uint32_t a = 0; a < 8; ++a) buffer[a] = static_cast<std::int32_t>(a + 1);
  program(0, 0, 7);
  read(0, 0, 7, true);
  EXPECT_EQ(withNode([](sim::CanNode& n) { return n.memory().read(sim::Memory::flash, 7); }), 8);
}

TEST_F(CanPty, TheOpenSetsTheBitRateAndOpensTheChannel) {
  start("can-00", "CAN_00", "ZC4064CA");
  // The adapter's setting is an index, not a rate: the 500 asked for in start() becomes 6.
  EXPECT_EQ(withAdapter([](sim::SerialCanAdapterTarget& a) { return a.bitRate(); }), 6);
  EXPECT_TRUE(withAdapter([](sim::SerialCanAdapterTarget& a) { return a.channelOpen(); }));
  requirePort().close();
  // 333 matches no setting and the open fails, while the 4 passed next is taken as it is and
  // reaches the adapter as index 4.
  EXPECT_FALSE(requirePort().openCan(0, 333, 0)) << "no such bit rate";
  EXPECT_TRUE(requirePort().openCan(0, 4, 0));
  EXPECT_EQ(withAdapter([](sim::SerialCanAdapterTarget& a) { return a.bitRate(); }), 4);
  // The variable is changed after the port has been used, so the next open must look up the device
  // name again. TearDown() removes the value.
  setenv("KVISP_CAN_SERIAL_DEVICE", "/nonexistent/tty%d", 1);
  EXPECT_FALSE(requirePort().openCan(0, 4, 0));
  EXPECT_EQ(test::lastError(), CANNOT_OPEN_PORT);
}

}  // namespace
}  // namespace kv::test
