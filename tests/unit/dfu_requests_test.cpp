// The pure side of the USB DFU module: frame decoding, the request setups and
// their mapping back, the functional descriptor, the busy wait and the
// device-selection settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dfu_requests.h"
#include "support/env_var.h"

namespace kv::dfu {
namespace {

// maxBytes counts decoded bytes, not digits. An expected empty vector is a valid frame without
// data, whereas std::nullopt is a refusal; the two must not be confused.
struct FrameCase {
  const char* text;
  std::size_t maxBytes;
  std::optional<std::vector<std::uint8_t>> expected;
};

class FrameDecoding : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameDecoding, TakesPairsOfDigitsOnlyUpToTheTransferSize) {
  EXPECT_EQ(decodeFrame(GetParam().text, GetParam().maxBytes), GetParam().expected);
}

// "0601FF" is three bytes: it fits a limit of 3 exactly, and with a limit of 2 the whole frame is
// refused, not shortened. "-1" and "0x" have an even length, so only the check of each character
// stops them.
INSTANTIATE_TEST_SUITE_P(Table, FrameDecoding,
                         testing::Values(FrameCase{"", 64, std::vector<std::uint8_t>{}},  // the zero-length download
                                         FrameCase{"0601FF", 64, std::vector<std::uint8_t>{0x06, 0x01, 0xFF}},
                                         FrameCase{"0a0B", 64, std::vector<std::uint8_t>{0x0A, 0x0B}},  // either case
                                         FrameCase{"0601FF", 3, std::vector<std::uint8_t>{0x06, 0x01, 0xFF}},
                                         FrameCase{"0601FF", 2, std::nullopt},  // beyond the transfer size
                                         FrameCase{"060", 64, std::nullopt},    // odd
                                         FrameCase{"06 1", 64, std::nullopt},   // a blank
                                         FrameCase{"0G", 64, std::nullopt},     //
                                         FrameCase{"-1", 64, std::nullopt},     //
                                         FrameCase{"0x", 64, std::nullopt}));

// The arguments after the request are value, index and length, and they must pass through
// unchanged. The distinct numbers 7, 1 and 6 would reveal two of them being swapped.
TEST(DfuRequests, SetupsOfEachRequestMapBackToIt) {
  for (const Request r : {Request::detach, Request::download, Request::upload, Request::getStatus, Request::clearStatus,
                          Request::getState, Request::abort}) {
    const dfu::Setup setup = setupOf(r, 7, 1, 6);
    EXPECT_EQ(requestOf(setup), r) << static_cast<int>(r);
    EXPECT_EQ(setup.value, 7);
    EXPECT_EQ(setup.index, 1);
    EXPECT_EQ(setup.length, 6);
  }
  // 0x21 is a class request to an interface from host to device, and 0xA1 is the same from device
  // to host. Download sends data and upload fetches it, so their types differ in the direction
  // bit.
  EXPECT_EQ(setupOf(Request::download, 0, 0, 0).requestType, 0x21);
  EXPECT_EQ(setupOf(Request::upload, 0, 0, 0).requestType, 0xA1);
  EXPECT_EQ(setupOf(Request::getStatus, 0, 0, 6).request, 3);
  // Mapping back checks the type together with the number. Number 1 is a download only with type
  // 0x21; with 0xA1 it matches nothing.
  EXPECT_EQ(requestOf(dfu::Setup{0xA1, 1, 0, 0, 0}), std::nullopt) << "a download in the wrong direction";
  EXPECT_EQ(requestOf(dfu::Setup{0x80, 6, 0x0300, 0, 255}), std::nullopt) << "a standard request";
  EXPECT_EQ(requestOf(dfu::Setup{0x21, 7, 0, 0, 0}), std::nullopt) << "no such DFU request";
}

// The walk goes from descriptor to descriptor by the length in the first byte and looks for type
// 0x21 in the second. The size is in bytes 5 and 6, low byte first: 00 08 is 0x0800.
TEST(DfuRequests, TheTransferSizeComesFromTheFunctionalDescriptor) {
  const std::vector<std::uint8_t> functional{9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x08, 0x10, 0x01};
  EXPECT_EQ(transferSizeOf(functional), 0x0800);
  // The five bytes of type 0x24 in front must be stepped over by their own length.
  std::vector<std::uint8_t> afterAnother{5, 0x24, 1, 2, 3};
  afterAnother.insert(afterAnother.end(), functional.begin(), functional.end());
  EXPECT_EQ(transferSizeOf(afterAnother), 0x0800);
  EXPECT_EQ(transferSizeOf({}), std::nullopt);
  // Six bytes cut the size in half, and the descriptor claims nine, so no size is returned.
  EXPECT_EQ(transferSizeOf(std::vector<std::uint8_t>(functional.begin(), functional.begin() + 6)), std::nullopt);
  // A zero length would never move the walk forward, so it has to end the search.
  EXPECT_EQ(transferSizeOf(std::vector<std::uint8_t>{0, 0x21, 0, 0, 0, 0, 8}), std::nullopt) << "a zero length";
  EXPECT_EQ(transferSizeOf(std::vector<std::uint8_t>{200, 0x21, 0, 0, 0, 0, 8}), std::nullopt) << "past the end";
}

// A status reply has six bytes: the status, three bytes of wait time with the low byte first, the
// state and a string index. 34 12 00 is therefore 0x1234 milliseconds. The time counts only in
// states 4 and 7; in state 5 it is ignored. The last reply has state 4 but only five bytes, and an
// incomplete reply gives no wait.
TEST(DfuRequests, OnlyABusyDeviceIsWaitedFor) {
  EXPECT_EQ(busyWaitMs(std::vector<std::uint8_t>{0, 0x34, 0x12, 0, 4, 0}), 0x1234U);  // dfuDNBUSY
  EXPECT_EQ(busyWaitMs(std::vector<std::uint8_t>{0, 0x10, 0, 0, 7, 0}), 0x10U);       // dfuMANIFEST
  EXPECT_EQ(busyWaitMs(std::vector<std::uint8_t>{0, 0x10, 0, 0, 5, 0}), std::nullopt);
  EXPECT_EQ(busyWaitMs(std::vector<std::uint8_t>{0, 0x10, 0, 0, 4}), std::nullopt);
}

// Leading zeros do not change the base, so "001:004" is bus 1, address 4. Both parts are required,
// and the address must stay below 256. Trailing text such as ":5" invalidates the whole setting.
TEST(DfuRequests, BusAndAddressAreDecimalAsTheListingShowsThem) {
  EXPECT_EQ(parseBusAddress("001:004"), (BusAddress{1, 4}));
  EXPECT_EQ(parseBusAddress("3:127"), (BusAddress{3, 127}));
  for (const char* bad : {"", "1", "1:", ":4", "1:256", "a:4", "1:4:5", "0x1:4", " 1:4"}) {
    EXPECT_EQ(parseBusAddress(bad), std::nullopt) << bad;
  }
}

// where and invalid are separate results. "usb1" raises the flag, while the last case yields
// neither a place nor the flag. A caller that looks only at where would take a malformed setting
// for no setting and might pick any device, so it has to check both.
TEST(DfuRequests, TheSelectionComesFromTheEnvironment) {
  {
    test::EnvVar where("KVISP_USB_DEVICE", "002:009");
    test::EnvVar serial("KVISP_USB_SERIAL", "A1");
    const Selection s = selectionFromEnvironment();
    EXPECT_EQ(s.where, (BusAddress{2, 9}));
    EXPECT_EQ(s.serial, "A1");
    EXPECT_FALSE(s.invalid);
  }
  {
    test::EnvVar where("KVISP_USB_DEVICE", "usb1");
    test::EnvVar serial("KVISP_USB_SERIAL", nullptr);
    const Selection s = selectionFromEnvironment();
    EXPECT_TRUE(s.invalid) << "a setting that names no place picks nothing";
    EXPECT_EQ(s.serial, "");
  }
  test::EnvVar where("KVISP_USB_DEVICE", "");
  EXPECT_FALSE(selectionFromEnvironment().where);
  EXPECT_FALSE(selectionFromEnvironment().invalid);
}

}  // namespace
}  // namespace kv::dfu
