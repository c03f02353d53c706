// KvRs232.dll and KvCanRs232.dll under Wine, against simulated targets on
// pseudo-terminals that Wine gives as COM ports. serial_test.sh starts the
// targets and names their ports:
//   KV_COM_TARGET  an I-series boot loader
//   KV_COM_SILENT  one that answers its first command, then nothing
//   KV_COM_BUSY    one whose terminal another program holds for its exclusive use
//   KV_COM_CAN     a serial-line CAN adapter with a CAN_00 node behind it
//   KV_COM_ABSENT  a port that names nothing
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "comm/driver_abi.h"
#include "platform/module.h"
#include "support/env_var.h"
#include "support/serial_module.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string portOf(const char* variable) {
  const char* port = std::getenv(variable);
  return port != nullptr ? port : "";
}

class SerialModuleUnderWine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.module) << "KvRs232.dll not found beside the tests";
    ASSERT_NE(portOf("KV_COM_TARGET"), "") << "run through serial_test.sh";
  }
  test::SerialModule line;
};

TEST_F(SerialModuleUnderWine, OpensSynchronisesAndExchangesARecord) {
  ASSERT_TRUE(line.openLine(portOf("KV_COM_TARGET"))) << line.reason();
  EXPECT_EQ(line.reason(), "");
  ASSERT_EQ(line.write("U"), 1);
  EXPECT_EQ(line.readText(1, '\0', 2000), "U");
  // Page 0 selected: the boot loader echoes the record and says done.
  const std::string record = ":020000020000FC";
  ASSERT_EQ(line.write(record.c_str()), 1);
  const auto reply = line.readText(0, '\n', 2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->substr(reply->size() - 3), ".\r\n") << *reply;
  EXPECT_EQ(line.readText(0, '\0', 50), std::nullopt) << "nothing after the end character is lost or invented";
}

// What a read's count leaves of the characters that came is where the next
// read starts.
TEST_F(SerialModuleUnderWine, AReplyReadInPiecesIsTheWholeReply) {
  ASSERT_TRUE(line.openLine(portOf("KV_COM_TARGET"))) << line.reason();
  ASSERT_EQ(line.write("U"), 1);
  EXPECT_EQ(line.readText(1, '\0', 2000), "U");
  const std::string record = ":020000020000FC";
  ASSERT_EQ(line.write(record.c_str()), 1);
  const auto whole = line.readText(0, '\n', 2000);
  ASSERT_TRUE(whole && whole->size() > 1);
  ASSERT_EQ(line.write(record.c_str()), 1);
  const auto head = line.readText(1, '\0', 2000);
  const auto rest = line.readText(0, '\n', 2000);
  ASSERT_TRUE(head && rest);
  EXPECT_EQ(*head + *rest, *whole);
}

// A terminal has no modem lines: the module says so, as the termios module
// does on one, and the line goes on working.
TEST_F(SerialModuleUnderWine, DrivesTheModemLinesThroughTheSystem) {
  ASSERT_TRUE(line.openLine(portOf("KV_COM_TARGET"))) << line.reason();
  for (const char* name : {"SetDtr", "ClearDtr", "SetRts", "ClearRts"}) {
    const auto call = reinterpret_cast<KvLineFn>(line.module->symbol(name));
    ASSERT_NE(call, nullptr) << name;
    EXPECT_EQ(call(), 0) << name << " on a pseudo-terminal";
  }
  ASSERT_EQ(line.write("U"), 1);
  EXPECT_EQ(line.readText(1, '\0', 2000), "U");
}

TEST_F(SerialModuleUnderWine, ASilentTargetEndsTheReadAtItsTimeOut) {
  ASSERT_TRUE(line.openLine(portOf("KV_COM_SILENT"))) << line.reason();
  ASSERT_EQ(line.write("U"), 1);
  EXPECT_EQ(line.readText(1, '\0', 2000), "U");
  ASSERT_EQ(line.write("U"), 1);
  const auto start = Clock::now();
  EXPECT_EQ(line.readText(1, '\0', 300), std::nullopt);
  EXPECT_GE(Clock::now() - start, 290ms) << "the read waited its time-out";
  // With an end character too.
  ASSERT_EQ(line.write(":020000020000FC"), 1);
  EXPECT_EQ(line.readText(0, '\n', 200), std::nullopt);
}

TEST_F(SerialModuleUnderWine, ABusyPortIsRefusedWithItsReason) {
  if (std::string(std::getenv("KV_WINE_CAPS") != nullptr ? std::getenv("KV_WINE_CAPS") : "") == "full") {
    GTEST_SKIP() << "Wine runs with CAP_SYS_ADMIN here, which opens a terminal another program holds exclusively";
  }
  EXPECT_EQ(line.open(portOf("KV_COM_BUSY").c_str(), 115200, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "busy: another program has it for its exclusive use");
}

TEST_F(SerialModuleUnderWine, SaysWhyAnOpenFailed) {
  EXPECT_EQ(line.open(portOf("KV_COM_ABSENT").c_str(), 115200, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "No such file or directory");
  EXPECT_EQ(line.open(portOf("KV_COM_TARGET").c_str(), 14000, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "unsupported baud rate 14000");
  EXPECT_EQ(line.open(portOf("KV_COM_TARGET").c_str(), 9600, 0, 9, 0), 0);
  EXPECT_EQ(line.reason(), "the settings are not offered");
  EXPECT_EQ(line.open(nullptr, 9600, 0, 8, 0), 0);
  EXPECT_EQ(line.reason(), "no port named");
  ASSERT_TRUE(line.openLine(portOf("KV_COM_TARGET")));
  EXPECT_EQ(line.reason(), "");
  line.close();
  EXPECT_EQ(line.write("U"), 0) << "a closed line writes nothing";
}

// Every setting the module offers opens; one and a half stop bits with eight
// data bits are sent as two, as termios sends them.
TEST_F(SerialModuleUnderWine, OpensWithEveryOfferedSetting) {
  struct Setting {
    int baud;
    uint8_t parity, dataBits, stopBits;
  };
  for (const auto& s : {Setting{1200, 0, 8, 0}, Setting{921600, 0, 8, 2}, Setting{115200, 1, 7, 0},
                        Setting{57600, 2, 8, 1}, Setting{9600, 0, 5, 1}}) {
    EXPECT_EQ(line.open(portOf("KV_COM_TARGET").c_str(), s.baud, s.parity, s.dataBits, s.stopBits), 1)
        << s.baud << " " << line.reason();
  }
}

// The CAN adapter module over the same serial code: open the channel,
// select the node, take its answer.
TEST(CanModuleUnderWine, ExchangesAFrameWithTheNode) {
  const std::string port = portOf("KV_COM_CAN");
  ASSERT_EQ(port.rfind("COM", 0), 0U) << "run through serial_test.sh";
  const test::EnvVar device("KVISP_CAN_SERIAL_DEVICE", nullptr);
  auto module = platform::Module::loadDriver("KvCanRs232.dll");
  ASSERT_TRUE(module);
  const auto open = reinterpret_cast<KvOpenCANFn>(module->symbol("OpenCAN"));
  const auto write = reinterpret_cast<KvWriteCANFn>(module->symbol("WriteCAN"));
  const auto read = reinterpret_cast<KvReadCANFn>(module->symbol("ReadCAN"));
  const auto close = reinterpret_cast<KvLineFn>(module->symbol("CloseCAN"));
  ASSERT_TRUE(open && write && read && close);
  // The line's number names COMn.
  ASSERT_EQ(open(std::stoi(port.substr(3)), 0, 500, 0, 0), 1);
  ASSERT_EQ(write("7100101"), 1);  // node 1, the simulated one
  KvCanMessage message{};
  ASSERT_EQ(read(&message, 2000), 1);
  EXPECT_EQ(message.id, 0x710U);
  EXPECT_EQ(read(&message, 100), 0) << "one answer to one request";
  close();
}

}  // namespace
}  // namespace kv
