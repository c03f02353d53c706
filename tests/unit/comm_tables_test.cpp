// The pure pieces of the port: the hardware table, the protocol pick, the
// stop-bit codes, the USB vendor setting and the frame-log lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "comm/frame_log.h"
#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "comm/usb_vendor.h"

namespace kv {
namespace {

// A null module marks a code that must have no row; kind and message are then not compared.
struct HardwareCase {
  std::int32_t code;
  HardwareKind kind;
  const char* module;  // nullptr: no row
  const char* message;
};

class HardwareTable : public testing::TestWithParam<HardwareCase> {};

// The row may be read only after the fatal check, because hardwareFor returns an empty optional
// for unknown codes. The strings are compared by content and not by pointer, so equal text at
// different addresses passes.
TEST_P(HardwareTable, MapsEachCode) {
  const auto& c = GetParam();
  const auto row = hardwareFor(c.code);
  if (c.module == nullptr) {
    EXPECT_FALSE(row.has_value()) << c.code;
    return;
  }
  ASSERT_TRUE(row.has_value()) << c.code;
  EXPECT_EQ(row->kind, c.kind);
  EXPECT_STREQ(row->module, c.module);
  EXPECT_STREQ(row->message, c.message);
}

// Codes 1 to 11 have rows, and 0 and 12 are the neighbours just outside. Codes 2, 9, 10 and 11
// share one USB module, so the module name does not lead back to the code. Row 1 shows that the
// message has to be stored separately: its module is "kvrs232", while the message names
// KvRs232.dll.
INSTANTIATE_TEST_SUITE_P(
    Codes, HardwareTable,
    testing::Values(HardwareCase{-1, HARDWARE_NONE, nullptr, nullptr}, HardwareCase{0, HARDWARE_NONE, nullptr, nullptr},
                    HardwareCase{1, HARDWARE_RS232, "kvrs232", "KvRs232.dll not found."},
                    HardwareCase{2, HARDWARE_USB, "KvLibUsbDfu.dll", "KvLibUsbDfu.dll not found."},
                    HardwareCase{3, HARDWARE_CAN, "KvCanRs232.dll", "KvCanRs232.dll not found."},
                    HardwareCase{4, HARDWARE_CAN, "KvCanJanz.dll", "KvCanJanz.dll not found."},
                    HardwareCase{5, HARDWARE_CAN, "KvCanVector.dll", "KvCanVector.dll not found."},
                    HardwareCase{6, HARDWARE_CAN, "KvCanIxxat.dll", "KvCanIxxat.dll not found."},
                    HardwareCase{7, HARDWARE_CAN, "KvCanPeak.dll", "KvCanPeak.dll not found."},
                    HardwareCase{8, HARDWARE_CAN, "KvCanSystec.dll", "KvCanSystec.dll not found."},
                    HardwareCase{9, HARDWARE_USB, "KvLibUsbDfu.dll", "KvLibUsbDfu.dll not found."},
                    HardwareCase{10, HARDWARE_USB, "KvLibUsbDfu.dll", "KvLibUsbDfu.dll not found."},
                    HardwareCase{11, HARDWARE_USB, "KvLibUsbDfu.dll", "KvLibUsbDfu.dll not found."},
                    HardwareCase{12, HARDWARE_NONE, nullptr, nullptr}));

// list is the text that is searched, kind selects which word to look for, and an empty protocol
// means that no word was found.
struct ProtocolCase {
  const char* list;
  std::int32_t kind;
  std::optional<std::string> protocol;
};

class ProtocolPick : public testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolPick, TakesTheKindsWordWithItsLength) {
  EXPECT_EQ(protocolFor(GetParam().list, GetParam().kind), GetParam().protocol) << GetParam().list;
}

// The word is found by its beginning and then cut to a length fixed by the kind: nine characters
// for RS232, ten for USB and six for CAN. Separators are therefore never interpreted, and a comma
// works as well as a blank. With "USB_DF" only six of the ten characters exist, and the result is
// simply those six. HARDWARE_NONE has no word, so it finds nothing even in a filled list.
INSTANTIATE_TEST_SUITE_P(
    Lists, ProtocolPick,
    testing::Values(ProtocolCase{"RS232_I01 USB_DFU_01 CAN_00", HARDWARE_RS232, "RS232_I01"},
                    ProtocolCase{"RS232_I01 USB_DFU_01 CAN_00", HARDWARE_USB, "USB_DFU_01"},
                    ProtocolCase{"RS232_I01 USB_DFU_01 CAN_00", HARDWARE_CAN, "CAN_00"},
                    ProtocolCase{"CAN_02,RS232_S03", HARDWARE_RS232, "RS232_S03"},     // any separator
                    ProtocolCase{"RS232_I01 RS232_S00", HARDWARE_RS232, "RS232_I01"},  // the first one
                    ProtocolCase{"USB_DF", HARDWARE_USB, "USB_DF"},                    // the list ends first
                    ProtocolCase{"RS232_I01", HARDWARE_CAN, std::nullopt},
                    ProtocolCase{"", HARDWARE_RS232, std::nullopt},
                    ProtocolCase{"RS232_I01", HARDWARE_NONE, std::nullopt}));

// Only the exact texts "1" and "2" have codes of their own. Everything else falls back to 1,
// including "1.5" and near misses such as " 1" and "2 ", because blanks are not trimmed. There is
// no error result, so a mistyped entry cannot be told from "1.5".
TEST(StopBits, FollowTheStopBitEntry) {
  EXPECT_EQ(stopBitCode("1"), 0);
  EXPECT_EQ(stopBitCode("2"), 2);
  for (const char* other : {"", "1.5", "0", "3", " 1", "2 ", "11"}) EXPECT_EQ(stopBitCode(other), 1) << other;
}

// The prefix is optional in either case and does not count towards the four digits, which keep the
// value within 16 bits. "0x" alone has no digit left, and "0x12345" has five. Signs and leading
// blanks are refused too, although the standard library's number conversions would accept them.
TEST(UsbVendorSetting, ReadsOneToFourHexDigits) {
  EXPECT_EQ(parseUsbVendorId("1209"), 0x1209);
  EXPECT_EQ(parseUsbVendorId("0xBEEF"), 0xBEEF);
  EXPECT_EQ(parseUsbVendorId("0Xbeef"), 0xBEEF);
  EXPECT_EQ(parseUsbVendorId("f"), 0xF);
  for (const char* bad : {"", "0x", "12345", "12g4", "-1", " 1209", "0x12345"}) {
    EXPECT_EQ(parseUsbVendorId(bad), std::nullopt) << bad;
  }
}

// The number is decimal and the arrow gives the direction: >> for sent, << for received. The line
// feed belongs to the returned line, so a caller must not add another. An empty text still yields
// a complete line.
TEST(FrameLogLines, CarryTheNumberArrowAndUpperCaseHex) {
  EXPECT_EQ(sentLine(1, ":0100000001FE"), "1 >> :0100000001FE\n");
  EXPECT_EQ(receivedLine(27, "Y."), "27 << Y.\n");
  EXPECT_EQ(receivedLine(3, ""), "3 << \n");

  // Value initialization zeroes all data bytes. The last CAN line below relies on it, because it
  // prints bytes 4 to 7, which are never assigned.
  CanMessage message{};
  message.id = 0x7a1;
  message.length = 3;
  message.data[0] = 0x0b;
  message.data[1] = 0xff;
  message.data[2] = 0x00;
  message.data[3] = 0x55;  // past the length: not logged
  // The fields are the identifier with at least three digits, the length with two, then the data.
  EXPECT_EQ(canLine(5, message), "5 << 7A1 03 0BFF00\n");
  message.id = 0x1234;  // wider than three digits keeps them all
  message.length = 0;
  // With no data the blank after the length remains, so the line keeps its shape.
  EXPECT_EQ(canLine(6, message), "6 << 1234 00 \n");
  // A driver that claims more than eight bytes gets eight logged.
  message.length = 0x20;
  // The length is logged as claimed, 20 in hexadecimal, and only the data is limited. Byte 3,
  // hidden while the length was 3, now appears as 55.
  EXPECT_EQ(canLine(7, message), "7 << 1234 20 0BFF005500000000\n");

  const std::array<std::uint8_t, 3> bytes{0x00, 0xab, 0x0c};
  EXPECT_EQ(usbLine(9, bytes), "9 << 00AB0C\n");
  // An empty range of bytes still gives a line with its number and arrow.
  EXPECT_EQ(usbLine(10, {}), "10 << \n");
}

}  // namespace
}  // namespace kv
