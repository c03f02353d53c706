// The JNI door with each CAN protocol, as the Java host drives it: the
// serial-line CAN adapter selected and opened with initCan, a node selected,
// then program, verify, read and blank check of the simulated node through
// the real libKvCanRs232.so on a pty; failures reach Java as the register's
// messages with their suffixes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/drev.h"
#include "jni/java2c.h"
#include "session/session.h"
#include "sim/can_adapter_target.h"
#include "sim/pty_target.h"
#include "support/host_calls.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/shipped_protocols.h"

namespace kv::test {
namespace {

// The simulator's model, the protocol and part that the host loads, and the first and last address
// to program, both included.
struct JniCase {
  const char* target;
  const char* protocol;
  const char* part;
  jint low;
  jint high;
};

void PrintTo(const JniCase& c, std::ostream* os) { *os << c.protocol; }

// Holds the simulated adapter, the Java host and the session for one protocol. Calls go through
// the exported Java2c functions, and the simulated node is reached directly only to spoil a byte.
class CanJniFlow : public testing::TestWithParam<JniCase> {
 protected:
  void SetUp() override {
    // A driver path set in the surrounding environment must not steer the test.
    unsetenv("KVISP_DRIVER_PATH");
    auto model = sim::makeCanModel(GetParam().target, protocolDir());
    ASSERT_NE(model, nullptr);
    // Taken before the move, because the generic target no longer offers the adapter's own type.
    // The pointer is good only as long as target_ lives.
    model_ = model.get();
    target_ = std::make_unique<sim::PtyTarget>(std::move(model));
    // The pty gets its name when it is created, so the variable is set here, before initCan opens
    // the device.
    setenv("KVISP_CAN_SERIAL_DEVICE", target_->path().c_str(), 1);
    host_ = startSession();
    callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", GetParam().part);
    Java_com_kavro_drev_Java2c_selectCommHardware(env(), nullptr, 3);
    callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", GetParam().protocol);
    jstring name = env()->NewStringUTF(GetParam().protocol);
    Java_com_kavro_drev_Java2c_createProtocol(env(), nullptr, name);
    env()->DeleteLocalRef(name);
    ASSERT_NE(session().protocol, nullptr);
    ASSERT_TRUE(Java_com_kavro_drev_Java2c_initCan(env(), nullptr, 0, 500, 0)) << takeJavaException();
  }
  void TearDown() override {
    // The session ends while the pty still exists, then the target goes. SetUp can stop early at
    // an assertion, hence the null check for the host.
    endSession();
    target_.reset();
    if (host_ != nullptr) env()->DeleteGlobalRef(host_);
    unsetenv("KVISP_CAN_SERIAL_DEVICE");
  }

  void writeImage(jint low, jint high, std::uint8_t (*value)(jint)) {
    const host::Device device = test::drev(env()).device();
    const auto write = device.bufferWriter();
    for (jint a = low; a <= high; ++a) write(a, value(a));
  }
  std::vector<int> readImage(jint low, jint high) {
    const host::Device device = test::drev(env()).device();
    std::vector<int> bytes;
    for (jint a = low; a <= high; ++a) bytes.push_back(device.bufferData(a));
    return bytes;
  }
  template <class F>
  auto withNode(F&& f) {
    // The model passed in is ignored, because model_ is the same object with the type that has
    // node().
    return target_->withModel([&](sim::TargetModel&) { return f(model_->node()); });
  }

  jobject host_ = nullptr;
  sim::SerialCanAdapterTarget* model_ = nullptr;
  std::unique_ptr<sim::PtyTarget> target_;
};

// Neighbouring addresses get different values, 0x0300 giving 5 and 0x0301 giving 18. No address in
// the ranges below gives 0xFF, so none of the programmed bytes looks blank.
std::uint8_t varied(jint a) { return static_cast<std::uint8_t>(a * 13 + 5); }
std::uint8_t zero(jint) { return 0; }

TEST_P(CanJniFlow, ProgramsVerifiesReadsAndBlankChecksANode) {
  const auto& c = GetParam();
  // No node is selected yet, so even a blank check is refused.
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_blankCheckMemory(env(), nullptr));
  EXPECT_EQ(takeJavaException(), "The CAN node is closed.");
  if (std::string(c.protocol) == "CAN_00") {  // the same for all three: once is enough
    EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 5)) << "no such node";
    EXPECT_EQ(takeJavaException(), "Timeout error.");
  }
  ASSERT_TRUE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 1)) << takeJavaException();
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_blankCheckMemory(env(), nullptr)) << takeJavaException();

  writeImage(c.low, c.high, varied);
  ASSERT_TRUE(Java_com_kavro_drev_Java2c_programDevice(env(), nullptr, c.low, c.high)) << takeJavaException();
  ASSERT_TRUE(Java_com_kavro_drev_Java2c_verifyDevice(env(), nullptr, c.low, c.high)) << takeJavaException();
  const auto programmed = readImage(c.low, c.high);
  // The image is cleared so that only the read can bring the programmed bytes back.
  writeImage(c.low, c.high, zero);
  Java_com_kavro_drev_Java2c_readDevice(env(), nullptr, c.low, c.high);
  // readDevice returns no result here, so an empty exception text is the sign of success.
  EXPECT_EQ(takeJavaException(), "");
  EXPECT_EQ(readImage(c.low, c.high), programmed);

  // Changes the last byte in the node alone. The image holds a value other than 0 there, so the
  // verify must run to the end of the range to find it.
  withNode([&](sim::CanNode& n) { return n.memory().program(sim::Memory::flash, c.high, 0); });
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_verifyDevice(env(), nullptr, c.low, c.high));
  char address[8];
  std::snprintf(address, sizeof address, "%05X", c.high);
  EXPECT_EQ(takeJavaException(), std::string("Verify device fail at 0x") + address);

  EXPECT_FALSE(Java_com_kavro_drev_Java2c_blankCheckMemory(env(), nullptr));
  // The message has the part above 16 bits, then four digits: 0x1FF00 gives 1FF00 and 0x0300 gives
  // 00300. The first address is named because the node was blank until this range was programmed.
  std::snprintf(address, sizeof address, "%X%04X", c.low >> 16, c.low & 0xFFFF);
  EXPECT_EQ(takeJavaException(), std::string("Blank check fail at 0x") + address);

  // Selecting the open node again closes it: false, and no exception.
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_selectCanNode(env(), nullptr, 1));
  EXPECT_EQ(takeJavaException(), "");
  // The earlier programming succeeded with the same range, so the refusal comes from the closed
  // node.
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_programDevice(env(), nullptr, c.low, c.high));
  EXPECT_EQ(takeJavaException(), "The CAN node is closed.");
}

// The CAN_01 range lies above 0xFFFF and so also covers addresses that do not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(Protocols, CanJniFlow,
                         testing::Values(JniCase{"can-00", "CAN_00", "ZC4064CA", 0x0300, 0x034F},
                                         JniCase{"can-01", "CAN_01", "ZC5128CB", 0x1FF00, 0x1FF3F},
                                         JniCase{"can-02", "CAN_02", "ZC4032CC", 0x0010, 0x0047}));

}  // namespace
}  // namespace kv::test
