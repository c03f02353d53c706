// The SocketCAN module: its frame path over a socketpair carrying struct
// can_frame to the simulated node, its open over PF_CAN where the kernel has
// AF_CAN, and the five module names it is built under.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "can_raw_port.h"
#include "sim/can_adapter_target.h"
#include "sim/can_socket_node.h"

namespace kv::socketcan {
namespace {

using namespace std::chrono_literals;

// Exercises the CAN port from its conversions up to the built modules. The conversions are tested
// alone, then the port runs against a simulated node over a socketpair, then on a real virtual bus
// if the machine has one, and last the modules are loaded by name. Frames are written as hex text:
// three digits of identifier, two of length, then the data, so "7100101" is identifier 710 with
// the single byte 01.
const std::string kProtocolDir = std::string(KV_SOURCE_DIR) + "/java/protocols";

TEST(SocketCan, InterfaceNamesFollowThePattern) {
  // Without a pattern, null or empty, the name is "can" and the number. A pattern with %d takes
  // the number, and one without it is used as it stands, so the 7 is dropped for "slcan0".
  EXPECT_EQ(interfaceName(0, nullptr), "can0");
  EXPECT_EQ(interfaceName(3, ""), "can3");
  EXPECT_EQ(interfaceName(1, "vcan%d"), "vcan1");
  EXPECT_EQ(interfaceName(7, "slcan0"), "slcan0");
}

TEST(SocketCan, FramesConvertBothWays) {
  const auto frame = kernelFrame("7120301FF80", false);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->can_id, 0x712U);
  EXPECT_EQ(frame->can_dlc, 3);
  EXPECT_EQ(frame->data[2], 0x80);
  // The second argument asks for the extended format, which is marked by a flag in can_id even
  // when the identifier would fit 11 bits.
  EXPECT_EQ(kernelFrame("71200", true)->can_id, 0x712U | CAN_EFF_FLAG);
  EXPECT_FALSE(kernelFrame("7120301FF", false)) << "a byte missing";

  can_frame in{};
  in.can_id = 0x1ABCDEF0 | CAN_EFF_FLAG | CAN_RTR_FLAG;
  in.can_dlc = 15;  // more than a classic frame holds
  const auto message = messageOf(in);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 0x1ABCDEF0U);
  // The format and remote bits leave the identifier and come back as two flag bits, hence 3. The
  // length of 15 is cut to the 8 data bytes there are.
  EXPECT_EQ(message->flags, 3);
  EXPECT_EQ(message->length, 8);
  in.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
  EXPECT_FALSE(messageOf(in));

  const can_filter filter = groupFilter(0x71);
  EXPECT_EQ(filter.can_id, 0x710U);
  // The mask 7F0 ignores the last digit, so 710 to 71F pass and 720 does not. The two flag bits
  // are in the mask but clear in can_id, which keeps extended and remote frames out.
  EXPECT_EQ(filter.can_mask, 0x7F0U | CAN_EFF_FLAG | CAN_RTR_FLAG);
}

// The module's port on one end of a socketpair, the simulated node of a
// protocol on the other.
class SocketPairBus : public testing::Test {
 protected:
  void start(const char* target) {
    std::array<int, 2> fds{};
    // SOCK_SEQPACKET keeps record boundaries, so one send arrives as one read, as frames do on a
    // raw CAN socket. A byte stream could join or split them.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()), 0);
    port.adopt(fds[0], false);
    peer_ = fds[1];
    auto node = sim::makeCanNode(target, kProtocolDir);
    ASSERT_NE(node, nullptr);
    // The node works on a duplicate, so peer_ stays with the fixture for inject() and is closed in
    // TearDown.
    node_ = std::make_unique<sim::CanSocketNode>(std::move(node), ::dup(fds[1]));
  }
  // Writes raw bytes as the bus would, beside the node.
  void inject(const void* bytes, std::size_t size) { ASSERT_EQ(::send(peer_, bytes, size, 0), ssize_t(size)); }

  // Failures come back as words, so the comparison in the test prints which step went wrong. One
  // reply is read; further ones stay queued for the next receive.
  std::string exchange(const std::string& frame) {
    if (!port.send(frame)) return "send failed";
    KvCanMessage reply{};
    if (!port.receive(reply, 2000ms)) return "no reply";
    return text(reply);
  }
  // Writes a message in the same text form that send() takes. The format is meant for 11-bit
  // identifiers, whose five characters and terminator fit the buffer.
  static std::string text(const KvCanMessage& m) {
    std::array<char, 8> head{};
    std::snprintf(head.data(), head.size(), "%03X%02X", m.id, m.length);
    std::string out = head.data();
    for (int i = 0; i < m.length; ++i) {
      std::snprintf(head.data(), head.size(), "%02X", m.data[i]);
      out += head.data();
    }
    return out;
  }

  void TearDown() override {
    // The node goes first, while both ends of the pair are still open.
    node_.reset();
    port.close();
    if (peer_ >= 0) ::close(peer_);
  }

  CanRawPort port;
  std::unique_ptr<sim::CanSocketNode> node_;

 private:
  int peer_ = -1;
};

TEST_F(SocketPairBus, TheFramePathReachesTheNodeAndBack) {
  start("can-00");
  EXPECT_EQ(exchange("7100101"), "710020101");
  // The five data bytes are 01, then 0010 and 0013, the first and last address. The four bytes
  // sent under 712 fill that range, so 0x13 holds 04, and the 713 request reads them back.
  EXPECT_EQ(exchange("711050100100013"), "71100");  // EEPROM, 0x10 to 0x13
  EXPECT_EQ(exchange("7120401020304"), "71200");
  EXPECT_EQ(node_->withNode([](sim::CanNode& n) { return n.memory().read(sim::Memory::eeprom, 0x13); }), 4);
  ASSERT_TRUE(port.send("713050100100013"));
  KvCanMessage reply{};
  ASSERT_TRUE(port.receive(reply, 2000ms));
  EXPECT_EQ(text(reply), "7130401020304");
  EXPECT_FALSE(port.receive(reply, 50ms)) << "nothing more";
  EXPECT_FALSE(port.send("71201")) << "not a frame";
}

TEST_F(SocketPairBus, TheFilterPassesOnlyItsGroupAndErrorFramesAreSkipped) {
  start("can-01");
  // A socketpair has no CAN filter in the kernel, so it is the port that must drop the node's
  // reply from group 71.
  ASSERT_TRUE(port.setFilter(0x42));
  ASSERT_TRUE(port.send("7100101"));
  KvCanMessage reply{};
  EXPECT_FALSE(port.receive(reply, 200ms)) << "the node's group is another";
  can_frame error{};
  error.can_id = CAN_ERR_FLAG | CAN_ERR_CRTL;
  // Sent ahead of the good frame, so receiving 425 shows that the error frame was skipped and did
  // not end the read.
  inject(&error, sizeof error);
  can_frame mine{};
  mine.can_id = 0x425;
  mine.can_dlc = 1;
  mine.data[0] = 0x99;
  inject(&mine, sizeof mine);
  ASSERT_TRUE(port.receive(reply, 2000ms));
  EXPECT_EQ(text(reply), "4250199");
  ASSERT_TRUE(port.setFilter(0x71));
  // The first 7100101 did reach the node, although its reply was filtered out. This second one
  // therefore closes the node again and the last byte is 00, not 01.
  EXPECT_EQ(exchange("7100101"), "710020100") << "selected again: closed";
}

TEST_F(SocketPairBus, ARecordThatIsNotAWholeFrameFailsTheRead) {
  start("can-00");
  const std::array<std::uint8_t, 3> shortRecord{1, 2, 3};
  inject(shortRecord.data(), shortRecord.size());
  KvCanMessage reply{};
  EXPECT_FALSE(port.receive(reply, 2000ms));
  std::array<std::uint8_t, sizeof(can_frame) + 8> longRecord{};
  // Eight bytes more than a frame. Neither bad record may leave bytes behind that would shift the
  // next frame.
  inject(longRecord.data(), longRecord.size());
  EXPECT_FALSE(port.receive(reply, 2000ms));
  EXPECT_EQ(exchange("7100101"), "710020101") << "the next frame still comes";
}

// PF_CAN itself, on a kernel that has it and a virtual bus "vcan0".
TEST(SocketCanKernel, OpensAndFiltersOnAVirtualBus) {
  const int probe = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
  if (probe < 0) GTEST_SKIP() << "SKIPPED: this kernel has no AF_CAN (errno " << errno << "); PF_CAN open not tested";
  ::close(probe);
  if (::if_nametoindex("vcan0") == 0) {
    GTEST_SKIP() << "SKIPPED: no vcan0; create one with: ip link add dev vcan0 type vcan && ip link set up vcan0";
  }
  CanRawPort port;
  EXPECT_FALSE(port.open("nosuchcan9", false));
  ASSERT_TRUE(port.open("vcan0", false));
  CanRawPort other;
  ASSERT_TRUE(other.open("vcan0", false));
  ASSERT_TRUE(port.setFilter(0x71));
  // A raw CAN socket does not get its own frames back by default, hence the second port. The
  // foreign group is sent first, so it would be the one received if the filter let it through.
  ASSERT_TRUE(other.send("4250199"));
  ASSERT_TRUE(other.send("7160155"));
  KvCanMessage message{};
  ASSERT_TRUE(port.receive(message, 2000ms));
  EXPECT_EQ(message.id, 0x716U) << "the kernel's filter held the other group back";
  EXPECT_EQ(message.data[0], 0x55);
}

TEST(SocketCanModules, EachNameExportsTheCanSetAndFailsAnAbsentInterface) {
  // No interface matches this pattern, so opening must fail on a machine with CAN hardware too.
  setenv("KVISP_SOCKETCAN_INTERFACE", "kvnone%d", 1);
  for (const char* name : {"KvCanPeak", "KvCanIxxat", "KvCanVector", "KvCanJanz", "KvCanSystec"}) {
    const std::string path = std::string(KV_TEST_DRIVER_DIR) + "/lib" + name + ".so";
    // The modules export the same names, and RTLD_LOCAL keeps them apart. RTLD_NOW makes an
    // unresolved symbol fail here and not at the first call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << path << ": " << ::dlerror();
    for (const char* symbol : {"OpenCAN", "WriteCAN", "ReadCAN", "UpdateRxFilter", "CloseCAN"}) {
      EXPECT_NE(::dlsym(module, symbol), nullptr) << name << " " << symbol;
    }
    using Open = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
    using Write = int32_t (*)(const char*);
    using Read = int32_t (*)(KvCanMessage*, int32_t);
    auto open = reinterpret_cast<Open>(::dlsym(module, "OpenCAN"));
    auto write = reinterpret_cast<Write>(::dlsym(module, "WriteCAN"));
    auto read = reinterpret_cast<Read>(::dlsym(module, "ReadCAN"));
    KvCanMessage message{};
    // EXPECT_NE lets the test go on after a missing symbol, so the pointers are checked before
    // they are called.
    if (open != nullptr && write != nullptr && read != nullptr) {
      EXPECT_EQ(open(0, 0, 500, 0, 0), 0) << name;
      EXPECT_EQ(write("7100101"), 0) << "nothing open";
      EXPECT_EQ(read(&message, 10), 0);
    }
    ::dlclose(module);
  }
  unsetenv("KVISP_SOCKETCAN_INTERFACE");
}

}  // namespace
}  // namespace kv::socketcan
