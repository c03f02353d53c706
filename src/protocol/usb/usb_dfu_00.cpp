/*
 * Carries out blank check, programming, reading and plain commands over USB DFU, as a download
 * followed by a status request. A read adds an upload and a second status request before its bytes
 * are stored or compared. The paths share two fields: the blank-check page, passed along with
 * every status request, and the outcome of the last command download. Status checks, store and
 * comparison are virtual, so derived classes change them without rewriting the paths.
 */
#include "protocol/usb/usb_dfu_00.h"

#include <algorithm>
#include <array>

#include "frame/failure.h"
#include "frame/hex_text.h"
#include "platform/thread.h"
#include "protocol/usb/usb_frames.h"
#include "protocol/usb/usb_layout.h"
#include "protocol/usb/usb_replies.h"

namespace kv {

using namespace usb;

// Delegates to the protected constructor, through which a derived class passes its own packet
// size.
USB_DFU_00::USB_DFU_00(UsbPort& port, const CommandTable& commands, const Report& report)
    : USB_DFU_00(port, commands, report, kProgram00.packetSize) {}

USB_DFU_00::USB_DFU_00(UsbPort& port, const CommandTable& commands, const Report& report, std::uint8_t packetSize)
    : DfuEngine(port, commands, report), packetSize_(packetSize) {}

// There is a single page and no handshake, so this method and the next two report success without
// any traffic.
bool USB_DFU_00::selectMemoryPage(std::int32_t /*memory*/, std::int32_t /*page*/) { return true; }

bool USB_DFU_00::selectPage(std::int32_t /*page*/) { return true; }

bool USB_DFU_00::syncTarget() { return true; }

bool USB_DFU_00::blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) {
  // Must be set before the status request: requestStatus needs the page to build the failure
  // address.
  setBlankCheckPage(page);
  if (memory != 0 && memory != 1) {
    report().setError(INVALID_MEMORY_CONFIGURATION);
    return false;
  }
  const Command command = fetch(memory == 0 ? "blank_check_flash" : "blank_check_eeprom");
  // The lambda calls the virtual checkDfuStatus, so a derived class's number of tries applies. A
  // range that is not blank leaves as an exception, not as false.
  downloadWithStatus(rangeFrame(command.text, low, high), [this] { checkDfuStatus(); });
  return true;
}

void USB_DFU_00::programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) {
  std::string header = fetch("program_start_byte").text;
  // The memory code goes behind the start text. When the current memory cannot be told,
  // memoryOrFlash gives 0, and the flash code is used.
  header += fetch(byMemory(memoryOrFlash(image.memory), "progFlashByte", "progEepromByte", "progCustomByte")).text;
  const auto bytes = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  downloadWithStatus(programFrame(header, low, high, bytes, kProgram00), [this] { checkDfuStatus(); });
}

void USB_DFU_00::readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                            bool verify) {
  const Command read = fetch("read_memory");
  const Command code =
      fetch(byMemory(memoryOrFlash(image.memory), "read_flash_byte", "read_eeprom_byte", "read_custom_byte"));
  readBlock(image, usable(readFrame(read.text, code.text, low, high)), bufferOffset, low, high, verify);
}

void USB_DFU_00::readBlock(const Image& image, const std::string& frame, std::int32_t bufferOffset, std::uint32_t low,
                           std::uint32_t high, bool verify) {
  // A read the device never took would upload whatever it still holds.
  downloadWithStatus(frame, [this] { checkDfuStatus(); });
  // The uploaded bytes are a view into this local buffer, so they must be used before the method
  // returns.
  std::array<std::uint8_t, kUploadSize> buffer{};
  const auto bytes = upload(buffer, high - low + 1, kUploadTimeoutMs);
  // Asked before the upload is judged, so that the device's own fault takes precedence over
  // CANNOT_READ_USB.
  checkDfuStatus();
  if (!bytes) report().raise(CANNOT_READ_USB);
  if (verify) {
    verifyReadData(image, bufferOffset, low, high, *bytes);
  } else {
    storeReadData(image, bufferOffset, low, high, *bytes);
  }
}

void USB_DFU_00::execCmd(const std::string& command, std::uint8_t /*replyLength*/, std::uint16_t /*timeoutMs*/,
                         bool storeResult, bool /*readReply*/) {
  exchange(command, storeResult, true);
}

void USB_DFU_00::exchange(const std::string& command, bool storeResult, bool writeFailureThrows) {
  // Recorded before anything can throw, so lastCommandSent() also tells the truth after a failed
  // command.
  lastCommandSent_ = download(command);
  if (!lastCommandSent_) {
    if (writeFailureThrows) report().raise(CANNOT_WRITE_USB);
    // Only stored, not thrown: control goes on to the status request, which may still throw a
    // fault of its own.
    report().setError(CANNOT_WRITE_USB);
  }
  checkDfuStatus();
  if (!storeResult) return;
  std::array<std::uint8_t, 1> reply{};
  const auto byte = upload(reply, 1, kReplyByteTimeoutMs);
  if (!byte) report().raise(CANNOT_READ_USB);
  // Padded to two digits: a byte of 5 gives "05".
  setLastResult(hexN((*byte)[0], 2));
}

void USB_DFU_00::startApplication(const std::string& command) {
  downloadOrThrow(startFrame(command));
  // In DFU an empty download marks the end of the transfer, so it must follow the start command.
  downloadOrThrow("");
  platform::sleepMs(kStartWaitMs);
}

std::int32_t USB_DFU_00::setSecurityLevel(const MemoryIndex& /*memory*/, std::int32_t level) {
  return failureAsResult(0, [&] { return sendSecurityLevelEntry(level, kCommandTimeoutMs); });
}

void USB_DFU_00::storeReadData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                               std::span<const std::uint8_t> bytes) {
  const auto target = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  // The shorter length is copied, so neither the upload nor the buffer range is overrun.
  std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
}

void USB_DFU_00::verifyReadData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                                std::span<const std::uint8_t> bytes) {
  const auto expected = image.buffer.range(static_cast<std::size_t>(bufferOffset) + low, high - low + 1);
  const auto at = firstMismatch(bytes, expected);
  if (!at) return;
  // The mismatch index counts from low. With bufferOffset 0x10000, low 0x200 and index 3 the
  // result is "10203".
  setLastResult(hexN(static_cast<std::uint32_t>(bufferOffset) + low + static_cast<std::uint32_t>(*at), 5));
  report().raise(VERIFY_FAIL);
}

bool USB_DFU_00::checkDfuStatus() { return checkDfuStatusWith(kStatusTries00); }

// The result is true whenever the method returns, since requestStatus throws on any status but
// PASS.
bool USB_DFU_00::checkDfuStatusWith(int tries) {
  requestStatus(tries, blankCheckPage_);
  return true;
}

}  // namespace kv
