// What the three USB DFU engines do the same way around their frames:
// downloads, the status request and uploads. The base of the DFU engines,
// built with the USB port; internal to them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comm/usb_port.h"
#include "protocol/cprotocol.h"

namespace kv::usb {

class DfuEngine : public Cprotocol {
 public:
  DfuEngine(UsbPort& port, const CommandTable& commands, const Report& report)
      : Cprotocol(commands, report), port_(port) {}

 protected:
  // The memory the frames name. Unlike the other families, a failure to read
  // the host's index is no reason to stop: the code (58) stays stored and the
  // engine goes on with the flash.
  static std::int32_t memoryOrFlash(const MemoryIndex& memory);

  // One download; false when the driver refused it (nothing stored).
  bool download(const std::string& frame);
  // The same, storing and throwing 52 CANNOT_WRITE_USB on failure.
  void downloadOrThrow(const std::string& frame);
  // A frame of an operation (a block, a read, a blank check) and its status
  // (`status`, the family's requests). A download the device never took was
  // not sent, whatever the status says: the status is still asked for (it
  // clears an error the device keeps, and its own failure is thrown first),
  // then 52 is stored and thrown.
  template <class Status>
  void downloadWithStatus(const std::string& frame, Status status) {
    const bool sent = download(frame);
    status();
    if (!sent) report().raise(CANNOT_WRITE_USB);
  }

  // Up to `tries` status requests, until one brings a complete record; then
  // the record judged. A failure clears the device's status, stores its code
  // and throws it: 53 without a record, 19, 20, or 28 after the failure
  // address of a blank check is uploaded (its text, with hex1(page) first, in
  // the engine's result; 4 TIMEOUT_ERROR when the address does not come).
  void requestStatus(int tries, std::uint32_t blankCheckPage);

  // An upload into the buffer; the bytes when all `count` came, else nullopt.
  std::optional<std::span<const std::uint8_t>> upload(std::span<std::uint8_t> buffer, std::uint32_t count,
                                                      std::int32_t timeoutMs);

 private:
  UsbPort& port_;
};

}  // namespace kv::usb
