/*
 * Finds a USB device by its ids, optional bus address and optional serial number, claims its DFU
 * interface and carries the DFU class requests to it. Opening walks libusb's device list and keeps
 * the first candidate that passes every check; the resulting object then owns the handle and a
 * libusb context of its own until it is destroyed. The requests share one control-transfer helper,
 * which folds libusb's error codes into -1. Downloads and uploads number their blocks with
 * separate counters that run on from call to call.
 */
#include "dfu_device.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kv::dfu {

namespace {

// Downloads, status and state requests: the device answers at once.
constexpr unsigned kRequestTimeoutMs = 5000;
// The longest an upload may be given, and what a time-out of 0 or less means
// (libusb would take 0 as "wait for ever").
constexpr std::int32_t kMaxUploadTimeoutMs = 60000;
constexpr std::int32_t kDefaultUploadTimeoutMs = 5000;
// A busy device is asked again within this much in all, each wait at most
// kMaxPollMs whatever the device asks for.
constexpr std::chrono::milliseconds kBusyLimit{10000};
constexpr std::uint32_t kMaxPollMs = 1000;
// Without a functional descriptor.
constexpr std::size_t kDefaultTransferSize = 4096;

struct DfuInterface {
  std::uint8_t number;
  std::size_t transferSize;
};

// The DFU interface of the active configuration.
std::optional<DfuInterface> findInterface(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) return std::nullopt;
  std::optional<DfuInterface> found;
  for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
    const libusb_interface& interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting && !found; ++a) {
      const libusb_interface_descriptor& alt = interface.altsetting[a];
      if (alt.bInterfaceClass != kInterfaceClass || alt.bInterfaceSubClass != kInterfaceSubClass) continue;
      // The extra bytes are the class-specific descriptors that libusb leaves unparsed after the
      // interface descriptor; the DFU functional descriptor is looked for there.
      const auto size = transferSizeOf(std::span(alt.extra, static_cast<std::size_t>(std::max(alt.extra_length, 0))));
      // A stated size of zero also falls back to the default: upload would otherwise ask for zero
      // bytes again and again and never finish.
      found = DfuInterface{alt.bInterfaceNumber, size && *size > 0 ? *size : kDefaultTransferSize};
    }
  }
  // Safe to free here only because found holds copies of the values, not pointers into the
  // descriptor.
  libusb_free_config_descriptor(config);
  return found;
}

// An empty wanted serial accepts any device. Reading the string is itself a transfer, so the
// device must already be open, which is why open makes this check late.
bool serialMatches(libusb_device_handle* handle, const libusb_device_descriptor& descriptor,
                   const std::string& wanted) {
  if (wanted.empty()) return true;
  if (descriptor.iSerialNumber == 0) return false;
  unsigned char text[256] = {};
  const int n = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof text);
  return n >= 0 && std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) == wanted;
}

}  // namespace

std::unique_ptr<DfuDevice> DfuDevice::open(std::uint16_t vendorId, std::uint16_t productId,
                                           const Selection& selection) {
  // A selection that could not be parsed opens nothing, rather than falling back to the first
  // device with the ids.
  if (selection.invalid) return nullptr;
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  std::unique_ptr<DfuDevice> opened;
  for (ssize_t i = 0; i < count && !opened; ++i) {
    libusb_device* device = list[i];
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
    if (descriptor.idVendor != vendorId || descriptor.idProduct != productId) continue;
    if (selection.where &&
        !(*selection.where == BusAddress{libusb_get_bus_number(device), libusb_get_device_address(device)})) {
      continue;
    }
    const auto interface = findInterface(device);
    if (!interface) continue;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0) continue;
    // Detached at the claim, attached again at the release, where the
    // platform has kernel drivers.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    // The serial is compared before the claim, because the claim may detach a kernel driver and a
    // device that was not selected should keep its own.
    if (!serialMatches(handle, descriptor, selection.serial) ||
        libusb_claim_interface(handle, interface->number) != 0) {
      libusb_close(handle);
      continue;
    }
    opened.reset(new DfuDevice(context, handle, interface->number, interface->transferSize));
  }
  // Dropping the list's references does not invalidate the opened device, since its handle holds a
  // reference of its own.
  if (count >= 0) libusb_free_device_list(list, 1);
  // On success the context belongs to the DfuDevice, whose destructor ends it.
  if (!opened) libusb_exit(context);
  return opened;
}

DfuDevice::DfuDevice(libusb_context* context, libusb_device_handle* handle, std::uint8_t interface,
                     std::size_t transferSize)
    : context_(context), handle_(handle), interface_(interface), transferSize_(transferSize) {}

// The order matters: the release needs the open handle, and the handle must be closed before its
// context ends.
DfuDevice::~DfuDevice() {
  libusb_release_interface(handle_, interface_);
  libusb_close(handle_);
  libusb_exit(context_);
}

std::int32_t DfuDevice::control(const Setup& setup, std::uint8_t* data, unsigned timeoutMs) {
  const int n = libusb_control_transfer(handle_, setup.requestType, setup.request, setup.value, setup.index, data,
                                        setup.length, timeoutMs);
  return n < 0 ? -1 : n;
}

bool DfuDevice::download(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > transferSize_) return false;
  // Copied because libusb takes a pointer to non-const data even for an outgoing transfer.
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // The length fits in 16 bits: the transfer size comes from a 16-bit descriptor field or is the
  // default of 4096.
  const auto length = static_cast<std::uint16_t>(data.size());
  const std::int32_t sent = control(setupOf(Request::download, downloadBlock_, interface_, length),
                                    data.empty() ? nullptr : data.data(), kRequestTimeoutMs);
  if (sent != length) return false;
  // Advanced only after a complete transfer, so a repeated call after a failure uses the same
  // block number. The zero-length download counts as a block too.
  ++downloadBlock_;
  return true;
}

// With a transfer size of 4096, a buffer of 10000 bytes is asked for as 4096, 4096 and 1808. The
// time-out applies to each request, not to the whole upload. A failure part-way returns -1 even
// though earlier blocks are already in the buffer and counted.
std::int32_t DfuDevice::upload(std::span<std::uint8_t> buffer, std::int32_t timeoutMs) {
  const auto timeout =
      static_cast<unsigned>(timeoutMs <= 0 ? kDefaultUploadTimeoutMs : std::min(timeoutMs, kMaxUploadTimeoutMs));
  std::size_t received = 0;
  while (received < buffer.size()) {
    const auto length = static_cast<std::uint16_t>(std::min(buffer.size() - received, transferSize_));
    const std::int32_t n =
        control(setupOf(Request::upload, uploadBlock_, interface_, length), buffer.data() + received, timeout);
    if (n < 0) return -1;
    ++uploadBlock_;
    received += static_cast<std::size_t>(n);
    if (n < length) break;  // a short upload ends the data
  }
  return static_cast<std::int32_t>(received);
}

// At least one request is made, since the deadline is looked at only after a reply. When it has
// passed, the last reply is returned although it still says busy, so the caller must read the
// state in the record. A reply shorter than six bytes is returned at once, as it has no state to
// judge.
std::int32_t DfuDevice::getStatus(std::span<std::uint8_t, 6> record) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
  for (;;) {
    const std::int32_t n = control(setupOf(Request::getStatus, 0, interface_, 6), record.data(), kRequestTimeoutMs);
    if (n != 6) return n;
    const auto wait = busyWaitMs(record);
    if (!wait || std::chrono::steady_clock::now() >= deadline) return n;
    // The device's poll time has 24 bits and could ask for more than four hours, hence the cap.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(*wait, kMaxPollMs)));
  }
}

bool DfuDevice::clearStatus() {
  // There is no data stage, so success is a transfer of zero bytes.
  return control(setupOf(Request::clearStatus, 0, interface_, 0), nullptr, kRequestTimeoutMs) == 0;
}

std::int32_t DfuDevice::getState(std::uint8_t& state) {
  return control(setupOf(Request::getState, 0, interface_, 1), &state, kRequestTimeoutMs);
}

}  // namespace kv::dfu
