// One DFU device over libusb-1.0: found by its ids (and the selection
// settings), its DFU interface claimed (a kernel driver that holds it is
// detached, and attached again at close), and the class requests made on it.
// Every request is bounded by its time-out; a device that is gone fails the
// request.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "dfu_requests.h"

struct libusb_context;
struct libusb_device_handle;

namespace kv::dfu {

class DfuDevice {
 public:
  // Opens the first device with the ids that the selection allows; nullptr
  // when there is none, or it has no DFU interface, or it cannot be claimed.
  static std::unique_ptr<DfuDevice> open(std::uint16_t vendorId, std::uint16_t productId, const Selection& selection);
  ~DfuDevice();
  DfuDevice(const DfuDevice&) = delete;
  DfuDevice& operator=(const DfuDevice&) = delete;

  // The largest download (and upload request) the device takes.
  [[nodiscard]] std::size_t transferSize() const { return transferSize_; }

  // DFU_DNLOAD of the bytes (none: the zero-length download), with the next
  // block number. False unless all of them went.
  bool download(std::span<const std::uint8_t> bytes);
  // DFU_UPLOAD into the buffer, in requests of the transfer size until it is
  // full or the device sends a short one: the bytes received, -1 on failure.
  std::int32_t upload(std::span<std::uint8_t> buffer, std::int32_t timeoutMs);
  // DFU_GETSTATUS, asked again after the device's poll time-out while it says
  // it is busy (within a bounded wait): the bytes of the last reply, -1 on
  // failure.
  std::int32_t getStatus(std::span<std::uint8_t, 6> record);
  bool clearStatus();
  // DFU_GETSTATE: the bytes received (1), -1 on failure.
  std::int32_t getState(std::uint8_t& state);

 private:
  DfuDevice(libusb_context* context, libusb_device_handle* handle, std::uint8_t interface, std::size_t transferSize);
  // One control transfer: the bytes moved, or -1.
  std::int32_t control(const Setup& setup, std::uint8_t* data, unsigned timeoutMs);

  libusb_context* context_;
  libusb_device_handle* handle_;
  std::uint8_t interface_;
  std::size_t transferSize_;
  std::uint16_t downloadBlock_ = 0;
  std::uint16_t uploadBlock_ = 0;
};

}  // namespace kv::dfu
