// The pure side of the USB DFU module: how a frame text becomes a download,
// the DFU class requests and their setup values, the functional descriptor
// and the settings that pick a device. No libusb here, so all of it is
// tested by tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::dfu {

// The DFU interface: application-specific class, DFU subclass.
inline constexpr std::uint8_t kInterfaceClass = 0xFE;
inline constexpr std::uint8_t kInterfaceSubClass = 0x01;
// The DFU functional descriptor, found among the interface's extra bytes.
inline constexpr std::uint8_t kFunctionalDescriptorType = 0x21;

// The class requests the module makes.
enum class Request : std::uint8_t {
  detach = 0,
  download = 1,
  upload = 2,
  getStatus = 3,
  clearStatus = 4,
  getState = 5,
  abort = 6,
};

// bState values the status request waits through.
inline constexpr std::uint8_t kStateDownloadBusy = 4;
inline constexpr std::uint8_t kStateManifest = 7;

// The setup packet of one control transfer.
struct Setup {
  std::uint8_t requestType;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;
};

// The setup of a class request to the interface: device-to-host for upload,
// status and state, host-to-device otherwise.
Setup setupOf(Request request, std::uint16_t value, std::uint16_t interface, std::uint16_t length);

// The request a setup packet asks for; nullopt for anything that is not a
// DFU class request to an interface (the simulated device answers those with
// a stall).
std::optional<Request> requestOf(const Setup& setup);

// The bytes of a frame text of hexadecimal digit pairs (either case); nullopt
// for an odd count, a character that is no digit or more than `maxBytes`.
std::optional<std::vector<std::uint8_t>> decodeFrame(std::string_view text, std::size_t maxBytes);

// wTransferSize of the DFU functional descriptor among an interface's extra
// descriptor bytes; nullopt when there is none (or it is cut short).
std::optional<std::uint16_t> transferSizeOf(std::span<const std::uint8_t> extra);

// The milliseconds a status record asks the host to wait (bwPollTimeout,
// little-endian 24 bits) while its bState says the device is busy; nullopt
// when it is not busy. A record shorter than 6 bytes is not busy.
std::optional<std::uint32_t> busyWaitMs(std::span<const std::uint8_t> record);

// The device named by KVISP_USB_DEVICE: "bus:address", both decimal as
// lsusb shows them ("001:004"); nullopt for anything else.
struct BusAddress {
  std::uint8_t bus;
  std::uint8_t address;
  bool operator==(const BusAddress&) const = default;
};
std::optional<BusAddress> parseBusAddress(std::string_view text);

// What picks a device among several of the same ids.
struct Selection {
  std::optional<BusAddress> where;  // KVISP_USB_DEVICE
  std::string serial;               // KVISP_USB_SERIAL; empty: any
  bool invalid = false;             // KVISP_USB_DEVICE set to something that is no place
};
Selection selectionFromEnvironment();

}  // namespace kv::dfu
