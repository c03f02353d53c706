// Each USB protocol against its simulated DFU device, through the real module
// and libusb: erase, blank check, program, verify, read back and start the
// application through both front doors, and the failures of the status
// table reported with their codes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "comm/select_driver.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/env_var.h"
#include "support/host_calls.h"
#include "support/host_image.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "usb_device.h"

namespace kv::test {
namespace {

struct Family {
  const char* protocol;
  const char* part;
  const char* target;
  std::uint32_t low;  // a range that crosses a page where the device has more than one
  std::uint32_t high;
  // Five upper-case hexadecimal digits of the low address, because the first programmed byte is
  // already not blank.
  const char* blankFailure;  // the result of a blank check over the range
};

// GoogleTest finds this by argument-dependent lookup and prints the protocol's name for a
// parameter instead of its raw bytes.
void PrintTo(const Family& f, std::ostream* os) { *os << f.protocol; }

const Family kDfu00{"USB_DFU_00", "ZR4412EK", "usb-dfu-00", 0x0F10, 0x1A2F, "00F10"};
// The range crosses 0x10000 and holds 0x820 bytes, the last 0x30 of them above the boundary.
const Family kDfu01{"USB_DFU_01", "QM7128RB", "usb-dfu-01", 0xFC10, 0x1042F, "0FC10"};
const Family kDfu02{"USB_DFU_02", "VX3256CM", "usb-dfu-02", 0x2FF10, 0x3062F, "2FF10"};

// Bytes that differ from their neighbours and from FF.
std::vector<std::uint8_t> pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    // The unsigned product wraps modulo 2^32 by definition, so the sequence is the same on every
    // run and a failure can be repeated.
    x = x * 1103515245U + 12345U;
    // The remainder lies in 0 to 254, so a programmed byte never looks erased. The first x has
    // 54236 in its upper half, and 54236 % 255 gives 176, or 0xB0.
    b = static_cast<std::uint8_t>((x >> 16) % 0xFF);
  }
  return bytes;
}

class UsbFlow : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim::UsbfsTestbed::available()) << "run under umockdev-wrapper"; }

  // The device must be in its testbed before ispOpenUsbPort looks for it, and the part and
  // protocol tables are loaded before the protocol is created.
  void start(const Family& family) {
    device_ = std::make_unique<SimulatedDevice>(family.target);
    host_ = startSession();
    ASSERT_TRUE(test::selectDriver(2)) << "the USB module";
    callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", family.part);
    callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", family.protocol);
    createProtocol(family.protocol);
    ASSERT_NE(session().protocol, nullptr);
    // Starts from zero so that a size seen later must come from an operation of the test, as the
    // round trip checks after its erase.
    session().bootloaderSize = 0;
    ASSERT_EQ(ispOpenUsbPort(), 1);
    // Drops any code left by the setup, so that ispGetLastError reports on the test's own calls.
    test::setError(PASS);
  }

  void TearDown() override {
    // Workers that outlast their call get up to 70 seconds to end, before the session and the
    // device go away under them.
    EXPECT_TRUE(awaitLateWorkers(std::chrono::seconds(70)));
    // The module lets go of the device before its testbed goes.
    endSession();
    device_.reset();
    // GoogleTest runs TearDown even after a failed SetUp, when start has not run and there is no
    // reference to delete.
    if (host_ != nullptr) env()->DeleteGlobalRef(host_);
    host_ = nullptr;
  }

  sim::DfuBootLoader& bootLoader() { return device_->bootLoader(); }

  static void writeImage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
    writeHostImage(offset, bytes);
  }
  static std::vector<std::uint8_t> readImage(std::uint32_t offset, std::size_t count) {
    return readHostImage(offset, count);
  }
  std::vector<std::uint8_t> flash(std::uint32_t offset, std::size_t count) {
    return bootLoader().with(
        [&](sim::MemoryMap& memory) { return memoryBytes(memory, sim::Memory::flash, offset, count); });
  }

  EnvVar noDriverPath_{"KVISP_DRIVER_PATH", nullptr};
  EnvVar noSelection_{"KVISP_USB_DEVICE", nullptr};
  std::unique_ptr<SimulatedDevice> device_;
  jobject host_ = nullptr;
};

// The parameter comes in through WithParamInterface, so the TEST_F tests can use UsbFlow itself
// and choose their own device.
class UsbRoundTrip : public UsbFlow, public testing::WithParamInterface<Family> {};

TEST_P(UsbRoundTrip, ErasesBlankChecksProgramsVerifiesReadsBackAndStarts) {
  const Family& f = GetParam();
  start(f);
  // Both ends belong to the range: 0x0F10 to 0x1A2F is 0xB20, or 2848, bytes.
  const std::size_t count = f.high - f.low + 1;
  ASSERT_EQ(ispSelectMemory(0), 1);
  ASSERT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  // On this protocol the erase goes to the configuration memory for the boot loader's size, so the
  // flash has to be selected again before the blank check.
  if (std::string(f.protocol) == "USB_DFU_02") {
    EXPECT_EQ(session().bootloaderSize, 0x2000U) << "read from the configuration bits after the erase";
    ASSERT_EQ(ispSelectMemory(0), 1);
  }
  EXPECT_EQ(ispBlankCheckAddrRange(f.low, f.high), 1) << ispGetLastErrorMssg();

  const auto image = pattern(count);
  writeImage(f.low, image);
  ASSERT_EQ(ispProgramAddrRange(f.low, f.high, 0), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(flash(f.low, count), image);
  EXPECT_EQ(ispVerifyDevice(f.low, f.high), 1) << ispGetLastErrorMssg();

  // Clears the host's copy first; otherwise the comparison after the read would pass on the bytes
  // still there from programming.
  writeImage(f.low, std::vector<std::uint8_t>(count, 0));
  ASSERT_EQ(ispReadDevice(f.low, f.high), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(readImage(f.low, count), image);

  // The 0x100 bytes above the range must still be erased, which shows that programming did not run
  // past its upper end.
  EXPECT_EQ(ispBlankCheckAddrRange(f.high + 1, f.high + 0x100), 1);
  EXPECT_EQ(ispBlankCheckAddrRange(f.low, f.high), 0);
  EXPECT_EQ(ispGetLastError(), BLANK_CHECK_FAIL);
  EXPECT_STREQ(ispGetLastResult(), f.blankFailure);

  JNIEnv* e = env();
  // The text has ten digits, while the frame the device records as its start command has fourteen.
  jstring start = e->NewStringUTF("0604012000");
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_startApplication(e, nullptr, start));
  e->DeleteLocalRef(start);
  EXPECT_EQ(bootLoader().started(), "06040120000000");
  EXPECT_EQ(bootLoader().downloads().back(), "") << "the empty download after the start command";
  EXPECT_EQ(bootLoader().unknown(), std::vector<std::string>{}) << "every frame was one the boot loader knows";
}

INSTANTIATE_TEST_SUITE_P(Families, UsbRoundTrip, testing::Values(kDfu00, kDfu01, kDfu02));

TEST_F(UsbFlow, TheJniDoorProgramsVerifiesAndReportsABlankCheckFailureWithItsAddress) {
  start(kDfu01);
  JNIEnv* e = env();
  writeImage(0x10000, pattern(0x300));
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_programDevice(e, nullptr, 0x10000, 0x102FF)) << takeJavaException();
  EXPECT_TRUE(Java_com_kavro_drev_Java2c_verifyDevice(e, nullptr, 0x10000, 0x102FF)) << takeJavaException();
  // Changes one byte of the host's image only. The device keeps the pattern, so the first
  // difference verify meets is at 0x10100.
  writeImage(0x10100, {0x00});
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_verifyDevice(e, nullptr, 0x10000, 0x102FF));
  // The pending exception has to be taken before the next call, since most JNI functions must not
  // be called while one is pending.
  EXPECT_EQ(takeJavaException(), "Verify device fail at 0x10100");
  EXPECT_FALSE(Java_com_kavro_drev_Java2c_blankCheckMemory(e, nullptr));
  // This check takes no range, yet it names 0x10000: the flash below was never programmed, and the
  // pattern's first byte is not FF.
  EXPECT_EQ(takeJavaException(), "Blank check fail at 0x10000");
}

TEST_F(UsbFlow, TheEepromTravelsUnderItsOwnCodes) {
  start(kDfu01);
  ASSERT_EQ(ispSelectMemory(1), 1) << "the frames name the memory: the selection is the host's only";
  const auto image = pattern(0x80);
  writeImage(0x10, image);
  ASSERT_EQ(ispProgramAddrRange(0x10, 0x8F, 0), 1) << ispGetLastErrorMssg();
  // The lambda returns the vector by value, so the checks below work on a copy and not on the
  // device's live memory.
  const auto eeprom = bootLoader().with([](sim::MemoryMap& memory) { return *memory.bytes(sim::Memory::eeprom); });
  // The inclusive range 0x10 to 0x8F becomes the half-open 0x10 to 0x90, which is 0x80 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(eeprom.begin() + 0x10, eeprom.begin() + 0x90), image);
  // The same addresses in the flash must still be blank, or the image went to the wrong memory.
  EXPECT_EQ(flash(0x10, 0x80), std::vector<std::uint8_t>(0x80, 0xFF));
  EXPECT_EQ(ispVerifyDevice(0x10, 0x8F), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispBlankCheckAddrRange(0x10, 0x8F), 0);
  EXPECT_STREQ(ispGetLastResult(), "00010");
  EXPECT_EQ(ispBlankCheckAddrRange(0x90, 0xFFF), 1);
  for (const auto& frame : bootLoader().downloads()) {
    // With a start position of 0, rfind returns 0 only when the frame begins with these digits, so
    // this is a prefix test.
    EXPECT_NE(frame.rfind("0100", 0), 0U) << "no flash frame: " << frame.substr(0, 16);
  }
}

TEST_F(UsbFlow, AProtectedDeviceRefusesProgrammingWith19AndReadingWith20) {
  start(kDfu00);
  ASSERT_EQ(ispSetSecurityLevel(1), 1);
  writeImage(0x100, pattern(0x40));
  EXPECT_EQ(ispProgramAddrRange(0x100, 0x13F, 0), 0);
  EXPECT_EQ(ispGetLastError(), DEVICE_PROTECTED_1);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Device protection is set.");
  // The refusal has to come before any byte is stored, so the flash is still blank.
  EXPECT_EQ(flash(0x100, 0x40), std::vector<std::uint8_t>(0x40, 0xFF));
  // Level 2 is where the calls that need the device's bytes are refused; verify and blank check
  // both report the second protection code.
  ASSERT_EQ(ispSetSecurityLevel(2), 1);
  EXPECT_EQ(ispVerifyDevice(0x100, 0x13F), 0);
  EXPECT_EQ(ispGetLastError(), DEVICE_PROTECTED_2);
  EXPECT_EQ(ispBlankCheckAddrRange(0x100, 0x13F), 0);
  EXPECT_EQ(ispGetLastError(), DEVICE_PROTECTED_2);
}

TEST_F(UsbFlow, ADeviceThatGivesNoStatusFailsWith53AfterItsTries) {
  start(kDfu02);
  // The page selection before the blank check asks for a status too.
  bootLoader().inject(sim::DfuBootLoader::Fault::noStatus, 9);
  EXPECT_EQ(ispBlankCheckAddrRange(0x2000, 0x20FF), 1) << "complete on the tenth request";
  // Twenty missing answers outlast the ten requests, so this time the operation gives up.
  bootLoader().inject(sim::DfuBootLoader::Fault::noStatus, 20);
  EXPECT_EQ(ispBlankCheckAddrRange(0x2000, 0x20FF), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_READ_USB);
  // Ends the first session by hand, because the fixture holds one device and one host at a time.
  // GoogleTest's own TearDown then ends the second session.
  TearDown();

  start(kDfu00);
  // Five missing answers are enough here, whereas USB_DFU_02 got through nine: the number of tries
  // depends on the protocol.
  bootLoader().inject(sim::DfuBootLoader::Fault::noStatus, 5);
  EXPECT_EQ(ispBlankCheckAddrRange(0, 0xFF), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_READ_USB);
}

TEST_F(UsbFlow, AShortUploadFailsTheReadWith53AndLeavesTheImage) {
  start(kDfu00);
  // The flash is blank, so bytes of 0x11 in the image would show even a partial overwrite with
  // what the device holds.
  writeImage(0x200, std::vector<std::uint8_t>(0x10, 0x11));
  bootLoader().inject(sim::DfuBootLoader::Fault::shortUpload);
  EXPECT_EQ(ispReadDevice(0x200, 0x20F), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_READ_USB);
  EXPECT_EQ(readImage(0x200, 0x10), std::vector<std::uint8_t>(0x10, 0x11));
}

TEST_F(UsbFlow, AnUnpluggedDeviceFailsTheOperationAndEveryLaterOne) {
  start(kDfu02);
  writeImage(0x4000, pattern(0x100));
  bootLoader().inject(sim::DfuBootLoader::Fault::gone);
  EXPECT_EQ(ispProgramAddrRange(0x4000, 0x40FF, 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB) << "the page selection's download failed";
  // The fault is not injected again: a device that is gone stays gone for the operations that
  // follow.
  EXPECT_EQ(ispVerifyDevice(0x4000, 0x40FF), 0);
}

// A page selection whose download the device never took is no selection,
// even when the status after it reads OK: nothing is written over the page
// the device is still on.
TEST_F(UsbFlow, APageSelectionThatFailsStopsTheOperation) {
  start(kDfu02);
  writeImage(0x4000, pattern(0x100));
  // One stall only. It is used up by the page selection's download, which is why the second
  // attempt below succeeds without any reset.
  bootLoader().inject(sim::DfuBootLoader::Fault::stall);
  EXPECT_EQ(ispProgramAddrRange(0x4000, 0x40FF, 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB);
  EXPECT_EQ(ispProgramAddrRange(0x4000, 0x40FF, 0), 1) << "the next try selects and programs";
  EXPECT_EQ(ispVerifyDevice(0x4000, 0x40FF), 1);
}

// A memory selection the device never took leaves it on the memory it was
// on (here the configuration memory, where the erase read the boot loader's
// size): programming and reading then stop before they touch anything,
// instead of writing and reading that memory for the flash, until a
// selection reaches the device.
TEST_F(UsbFlow, AMemorySelectionTheDeviceNeverTookStopsTheOperationsAfterIt) {
  start(kDfu02);
  // Besides blanking the flash, the erase leaves the device on the configuration memory, which is
  // the state this test needs.
  ASSERT_EQ(ispEraseDevice(), 1) << ispGetLastErrorMssg();
  const auto configuration = [&] {
    return bootLoader().with([](sim::MemoryMap& memory) { return *memory.bytes(sim::Memory::configuration); });
  };
  // A copy taken before the fault, so a stray write by the refused programming would show as a
  // difference.
  const auto before = configuration();
  bootLoader().inject(sim::DfuBootLoader::Fault::stall);
  // The return value cannot tell the caller that the selection failed; only the error code on the
  // next line does.
  EXPECT_EQ(ispSelectMemory(0), 1) << "a selection returns 1 whatever became of it";
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB);
  const auto image = pattern(0x100);
  writeImage(0x4000, image);
  EXPECT_EQ(ispProgramAddrRange(0x4000, 0x40FF, 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB);
  EXPECT_EQ(configuration(), before) << "the image went into the configuration memory";
  EXPECT_EQ(ispVerifyDevice(0x4000, 0x40FF), 0);
  EXPECT_EQ(ispBlankCheckAddrRange(0x4000, 0x40FF), 0) << "the configuration memory checked for the flash";
  EXPECT_EQ(ispReadDevice(0x4000, 0x40FF), 0) << "the configuration memory read for the flash";
  // The refused read must also leave the host's image as it was.
  EXPECT_EQ(readImage(0x4000, 0x100), image);

  writeImage(0x4000, image);
  // Only a selection that reaches the device lifts the refusal; the operations below then work on
  // the flash again.
  ASSERT_EQ(ispSelectMemory(0), 1);
  EXPECT_EQ(ispProgramAddrRange(0x4000, 0x40FF, 0), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(flash(0x4000, 0x100), image);
  EXPECT_EQ(ispVerifyDevice(0x4000, 0x40FF), 1) << ispGetLastErrorMssg();
}

// A block whose download the device never took was not sent, whatever the
// status after it says.
TEST_F(UsbFlow, ABlockWhoseDownloadFailsFailsTheOperationWith52) {
  start(kDfu00);
  writeImage(0x100, pattern(0x40));
  // Each fault serves one operation, so it is injected anew before the read and before the blank
  // check.
  bootLoader().inject(sim::DfuBootLoader::Fault::stall);
  EXPECT_EQ(ispProgramAddrRange(0x100, 0x13F, 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB);
  bootLoader().inject(sim::DfuBootLoader::Fault::stall);
  EXPECT_EQ(ispReadDevice(0x100, 0x13F), 0);
  // A read starts with a download that asks for the range, so a stall there is reported as a write
  // failure although the operation is a read.
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB);
  bootLoader().inject(sim::DfuBootLoader::Fault::stall);
  EXPECT_EQ(ispBlankCheckAddrRange(0x100, 0x13F), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_WRITE_USB);
}

}  // namespace
}  // namespace kv::test
