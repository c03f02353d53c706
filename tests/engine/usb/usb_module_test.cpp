// The real USB module through libusb against simulated DFU devices: finding
// and claiming the device, the DFU requests of each entry point, bad frames,
// and the faults a device can show.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/env_var.h"
#include "usb_device.h"

namespace kv::test {
namespace {

class UsbModuleTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim::UsbfsTestbed::available()) << "run under umockdev-wrapper"; }
  void TearDown() override {
    // Runs while the testbeds still exist. A test that has already closed the module is not
    // disturbed, since Close also returns 1 with nothing open.
    if (usb.close != nullptr) usb.close();
  }
  // A device in a testbed of its own. The testbed outlives the test's use
  // of it: a module still holding a device whose testbed is gone would wait
  // for ever.
  SimulatedDevice& plug(const std::string& target) {
    // The vector holds pointers, so the returned reference stays valid when a later plug makes the
    // vector grow.
    return *devices_.emplace_back(std::make_unique<SimulatedDevice>(target));
  }

  std::vector<std::unique_ptr<SimulatedDevice>> devices_;
  std::vector<std::unique_ptr<sim::UsbfsTestbed>> testbeds_;
  // Declared after the devices and testbeds, so it is destroyed before them.
  UsbModule usb;
  EnvVar where_{"KVISP_USB_DEVICE", nullptr};
  EnvVar serial_{"KVISP_USB_SERIAL", nullptr};
};

// Returns the six bytes of a DFU status answer, with the status in byte 0 and the state in byte 4.
// The record counts only when received is 6; a failed request gives -1.
std::array<std::uint8_t, 6> statusOf(UsbModule& usb, std::int32_t& received) {
  std::array<std::uint8_t, 6> record{};
  received = usb.status(record.data());
  return record;
}

TEST_F(UsbModuleTest, OpensTheDeviceOfItsIdsAndDownloadsFramesWithRunningBlockNumbers) {
  SimulatedDevice& device = plug("usb-dfu-02");
  EXPECT_EQ(usb.open(0x1209, 0x5A33), 0) << "another product";
  ASSERT_EQ(usb.open(0x1209, 0x5A32), 1);
  EXPECT_EQ(usb.write("060000"), 1);
  EXPECT_EQ(usb.write("0601ff"), 1) << "either case";
  // Block numbers start at 0, so the second frame is block 1.
  EXPECT_EQ(device.bootLoader().lastDownloadBlock(), 1);
  EXPECT_EQ(usb.write(""), 1) << "the zero-length download";
  // The simulated device records frames in upper case, hence 0601FF for the lower-case text sent
  // above.
  EXPECT_EQ(device.bootLoader().downloads(), (std::vector<std::string>{"060000", "0601FF", ""}));
  std::int32_t received = 0;
  const auto record = statusOf(usb, received);
  EXPECT_EQ(received, 6);
  EXPECT_EQ(record[0], 0);
  // Starts from a value that is no DFU state, so the 2 below must have been written by the call.
  std::uint8_t state = 0xFF;
  EXPECT_EQ(usb.state(&state), 1);
  // State 2 is dfuIDLE, to which the device has returned after the empty download and the status
  // request.
  EXPECT_EQ(state, 2);
  EXPECT_EQ(usb.clearStatus(), 1);
}

TEST_F(UsbModuleTest, ABadFrameFailsWithNothingSent) {
  SimulatedDevice& device = plug("usb-dfu-00");
  ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
  // These are an odd digit count, a letter beyond F, a space inside, and a sign that a lenient
  // number parser would let through.
  for (const char* frame : {"0", "0G", "06 01", "+1"}) EXPECT_EQ(usb.write(frame), 0) << frame;
  // Two digits make one byte, so this text stands for 2049 bytes, one more than the 2048 allowed;
  // the next line sends exactly 2048.
  EXPECT_EQ(usb.write(std::string(2 * 2048 + 2, 'A').c_str()), 0) << "beyond the transfer size";
  EXPECT_EQ(usb.write(std::string(2 * 2048, 'A').c_str()), 1);
  EXPECT_EQ(usb.write(nullptr), 0);
  // Only the full-size frame arrived, so the bad ones were turned down before anything went to the
  // device.
  EXPECT_EQ(device.bootLoader().downloads().size(), 1U);
}

TEST_F(UsbModuleTest, UploadsComeInRequestsOfTheTransferSizeUntilAShortOne) {
  SimulatedDevice& device = plug("usb-dfu-01");
  ASSERT_EQ(usb.open(0x1209, 0x5A71), 1);
  device.bootLoader().with([](sim::MemoryMap& memory) {
    // Each byte is the low byte of its address, so data put in the wrong place shows: address
    // 0x0ABC must hold 0xBC.
    for (std::uint32_t a = 0; a < 0x1000; ++a) memory.program(sim::Memory::flash, a, static_cast<std::uint8_t>(a));
    return 0;
  });
  // The last eight digits are the first and last address, both included: 0x0000 to 0x0FFF is
  // 0x1000 bytes, or two full requests.
  ASSERT_EQ(usb.write("030000000FFF"), 1);
  std::vector<std::uint8_t> bytes(0x1000);
  EXPECT_EQ(usb.read(bytes.data(), 0x1000, 3000), 0x1000) << "two requests of 2048";
  EXPECT_EQ(bytes[0x0ABC], 0xBC);
  ASSERT_EQ(usb.write("030000100011"), 1);
  // The frame asked for 0x0010 to 0x0011. A device with fewer bytes than requested ends the read
  // with a smaller count, not with an error.
  EXPECT_EQ(usb.read(bytes.data(), 4, 3000), 2) << "the device had two";
  EXPECT_EQ(usb.read(bytes.data(), 4, 3000), 0) << "and then none";
}

TEST_F(UsbModuleTest, AStallingOrSilentDeviceFailsTheCallAndTheNextOneWorks) {
  SimulatedDevice& device = plug("usb-dfu-00");
  ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
  std::int32_t received = 0;
  device.bootLoader().inject(sim::DfuBootLoader::Fault::noStatus);
  statusOf(usb, received);
  // The fault covers one request, so the same call succeeds directly afterwards.
  EXPECT_EQ(received, -1);
  statusOf(usb, received);
  EXPECT_EQ(received, 6);
  device.bootLoader().inject(sim::DfuBootLoader::Fault::stall);
  EXPECT_EQ(usb.write("0601FF"), 0);
  device.bootLoader().inject(sim::DfuBootLoader::Fault::silent);
  std::array<std::uint8_t, 2> bytes{};
  EXPECT_EQ(usb.read(bytes.data(), 2, 50), -1) << "given up after its time-out";
  // The read given up above must not leave the device or the module stuck, so a plain download has
  // to work again.
  EXPECT_EQ(usb.write("0601FF"), 1);
}

TEST_F(UsbModuleTest, ABusyDeviceIsAskedAgainUntilItHasFinished) {
  SimulatedDevice& device = plug("usb-dfu-01");
  ASSERT_EQ(usb.open(0x1209, 0x5A71), 1);
  ASSERT_EQ(usb.write("0601FF"), 1);
  device.bootLoader().inject(sim::DfuBootLoader::Fault::busy, 3);
  std::int32_t received = 0;
  // A single call covers all the busy answers: the module repeats the request itself and hands
  // back only the final record.
  const auto record = statusOf(usb, received);
  EXPECT_EQ(received, 6);
  EXPECT_EQ(record[4], 5) << "dfuDNLOAD-IDLE, after three busy answers";
}

TEST_F(UsbModuleTest, ADeviceUnpluggedMidTransferFailsEveryCallWithoutHanging) {
  SimulatedDevice& device = plug("usb-dfu-02");
  ASSERT_EQ(usb.open(0x1209, 0x5A32), 1);
  device.bootLoader().inject(sim::DfuBootLoader::Fault::gone);
  EXPECT_EQ(usb.write("0601FF"), 0);
  std::int32_t received = 0;
  statusOf(usb, received);
  EXPECT_EQ(received, -1);
  std::array<std::uint8_t, 2> bytes{};
  EXPECT_EQ(usb.read(bytes.data(), 2, 3000), -1);
  // Closing succeeds even though the device is gone, and from then on the calls fail as they do
  // before an open.
  EXPECT_EQ(usb.close(), 1);
  EXPECT_EQ(usb.write("0601FF"), 0) << "closed";
}

TEST_F(UsbModuleTest, TheSettingsPickADeviceAmongSeveralOfTheSameIds) {
  SimulatedDevice& first = plug("usb-dfu-00");
  auto second = sim::makeDfuModel("usb-dfu-00", protocolDir());
  ASSERT_TRUE(second);
  // Only the address and the serial number set this device apart; its ids are the same as the
  // first one's.
  second->identity.address = 7;
  second->identity.serial = "KV0002";
  // Both devices share one testbed, so a single search by the module finds the two of them.
  first.testbed().add(second->identity, second->bootLoader);

  ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
  ASSERT_EQ(usb.write("0601FF"), 1);
  const bool firstTaken = first.bootLoader().downloads().size() == 1;
  // Comparing the two truth values for inequality demands that exactly one device got the frame,
  // without fixing which is found first.
  EXPECT_NE(firstTaken, second->bootLoader->downloads().size() == 1) << "one device, the first found";
  usb.close();

  {
    // Bus and device number, where leading zeros are accepted: 001:007 picks the device given
    // address 7 above.
    EnvVar where("KVISP_USB_DEVICE", "001:007");
    ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
    ASSERT_EQ(usb.write("060202"), 1);
    EXPECT_EQ(second->bootLoader->downloads().back(), "060202");
    usb.close();
    EnvVar none("KVISP_USB_DEVICE", "1:9");
    EXPECT_EQ(usb.open(0x1209, 0x5A12), 0);
    // A value that is not of the bus and device form makes the open fail; it does not fall back to
    // the first device found.
    EnvVar bad("KVISP_USB_DEVICE", "usb1");
    EXPECT_EQ(usb.open(0x1209, 0x5A12), 0);
  }
  {
    EnvVar serial("KVISP_USB_SERIAL", "KV0001");
    ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
    ASSERT_EQ(usb.write("060203"), 1);
    EXPECT_EQ(first.bootLoader().downloads().back(), "060203");
    usb.close();
    // A serial number that no device carries also fails the open, though two devices with the
    // right ids are present.
    EnvVar other("KVISP_USB_SERIAL", "KV0003");
    EXPECT_EQ(usb.open(0x1209, 0x5A12), 0);
  }
}

TEST_F(UsbModuleTest, ADeviceWithoutADfuInterfaceIsNotOpened) {
  // Built by hand because plug would add the model unchanged. The fixture owns the testbed, so it
  // is still there when TearDown closes the module.
  auto& testbed = *testbeds_.emplace_back(std::make_unique<sim::UsbfsTestbed>());
  auto model = sim::makeDfuModel("usb-dfu-00", protocolDir());
  ASSERT_TRUE(model);
  model->identity.dfuInterface = false;
  testbed.add(model->identity, model->bootLoader);
  EXPECT_EQ(usb.open(0x1209, 0x5A12), 0);
}

// A long run plugs its devices into one testbed: a device plugged in again
// at its place is a new one, and the process takes no descriptor more each
// time; another identity cannot take the place.
TEST_F(UsbModuleTest, ADevicePluggedInAgainAtItsPlaceIsTheNewOneAndCostsNoDescriptor) {
  SimulatedDevice& first = plug("usb-dfu-00");
  ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
  ASSERT_EQ(usb.write("0601FF"), 1);
  // Closed before the count, so the baseline holds no descriptor of an open device.
  usb.close();
  const auto descriptors = [] {
    std::size_t n = 0;
    // The iterator's own descriptor on the directory is counted too, but in both counts, so it
    // cancels out.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const std::size_t before = descriptors();
  std::shared_ptr<sim::DfuBootLoader> latest;
  constexpr int kPlugs = 10;
  for (int i = 0; i < kPlugs; ++i) {
    auto again = sim::makeDfuModel("usb-dfu-00", protocolDir());
    ASSERT_TRUE(again);
    // Keeps the boot loader reachable after the loop, since the model itself ends with each round.
    latest = again->bootLoader;
    first.testbed().add(again->identity, latest);
    ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
    ASSERT_EQ(usb.write("060202"), 1);
    usb.close();
  }
  // A leak takes one a plug at least; another thread of the process (libusb's,
  // umockdev's) may hold one or two more for a moment.
  EXPECT_LE(descriptors(), before + 2) << kPlugs << " plugs";
  // A single frame means that each round talked to its own new device and not to an earlier one at
  // the same place.
  EXPECT_EQ(latest->downloads(), std::vector<std::string>{"060202"});
  EXPECT_EQ(first.bootLoader().downloads(), std::vector<std::string>{"0601FF"});
  auto other = sim::makeDfuModel("usb-dfu-01", protocolDir());
  ASSERT_TRUE(other);
  EXPECT_THROW(first.testbed().add(other->identity, other->bootLoader), std::invalid_argument);
}

// Faults told for later play on the first request after the given number of
// downloads (what kvisp-usb-sim's command line sets).
TEST_F(UsbModuleTest, AFaultToldForLaterPlaysAfterItsDownloads) {
  SimulatedDevice& device = plug("usb-dfu-00");
  device.bootLoader().injectAfter(sim::DfuBootLoader::Fault::stall, 2);
  // The last argument is the number of requests hit: two status requests fail below and the third
  // is answered.
  device.bootLoader().injectAfter(sim::DfuBootLoader::Fault::noStatus, 3, 2);
  ASSERT_EQ(usb.open(0x1209, 0x5A12), 1);
  EXPECT_EQ(usb.write("0601FF"), 1);
  EXPECT_EQ(usb.write("0601FF"), 1);
  EXPECT_EQ(usb.write("0601FF"), 0) << "the third request stalls";
  EXPECT_EQ(usb.write("0601FF"), 1);
  std::int32_t received = 0;
  for (int i = 0; i < 2; ++i) {
    statusOf(usb, received);
    EXPECT_EQ(received, -1) << "status request " << i;
  }
  statusOf(usb, received);
  EXPECT_EQ(received, 6);
}

TEST_F(UsbModuleTest, EveryEntryPointFailsBeforeAnOpen) {
  std::array<std::uint8_t, 6> record{};
  std::uint8_t state = 0;
  EXPECT_EQ(usb.write("00"), 0);
  // Functions that return a count fail with -1, because 0 is a valid result for a read that finds
  // no bytes.
  EXPECT_EQ(usb.read(record.data(), 1, 10), -1);
  EXPECT_EQ(usb.status(record.data()), -1);
  EXPECT_EQ(usb.clearStatus(), 0);
  EXPECT_EQ(usb.state(&state), -1);
  EXPECT_EQ(usb.close(), 1);
  // USB ids have 16 bits, so -1 and 0x10000 lie just outside the range at either end.
  EXPECT_EQ(usb.open(-1, 0x5A12), 0);
  EXPECT_EQ(usb.open(0x1209, 0x10000), 0);
}

}  // namespace
}  // namespace kv::test
