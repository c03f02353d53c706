// Simulated USB devices behind the kernel's usbfs interface, for programs
// that reach them through libusb: a umockdev testbed holds their sysfs
// entries and device nodes, and answers the usbfs ioctls on those nodes
// (claims, control URBs submitted, reaped and discarded) by handing each
// control request to the device's DFU boot-loader model. libusb and the
// module above it run unchanged.
//
// The process must run with umockdev's preload library (umockdev-wrapper, or
// LD_PRELOAD=libumockdev-preload.so.0): `available` says whether it does.
// Only control transfers exist here; a DFU device needs no other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb_dfu/dfu_boot_loader.h"

namespace kv::sim {

struct UsbIdentity {
  std::uint16_t vendor = 0x1209;
  std::uint16_t product = 0;
  std::uint8_t bus = 1;
  std::uint8_t address = 2;
  std::uint16_t transferSize = 2048;  // wTransferSize of the DFU functional descriptor
  std::string serial = "KV0001";
  // With false the device has no DFU interface (an interface of another class).
  bool dfuInterface = true;
};

// The descriptors a device of the identity reports (device, configuration,
// interface, DFU functional), as sysfs holds them.
std::vector<std::uint8_t> usbDescriptors(const UsbIdentity& identity);

class UsbfsTestbed {
 public:
  UsbfsTestbed();
  ~UsbfsTestbed();
  UsbfsTestbed(const UsbfsTestbed&) = delete;
  UsbfsTestbed& operator=(const UsbfsTestbed&) = delete;

  // Whether this process can hold a testbed (umockdev's preload is loaded).
  static bool available();

  // Plugs a device in; its requests go to the model. A device of the same
  // identity plugged in before at its bus and address is replaced, its node
  // reused: umockdev keeps what a node takes (a socket and more) until the
  // process ends, so a long run plugs its devices into one testbed. Throws
  // std::invalid_argument when another identity holds the place.
  void add(const UsbIdentity& identity, std::shared_ptr<DfuBootLoader> model);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kv::sim
