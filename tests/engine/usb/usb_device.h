// A simulated DFU device in a umockdev testbed for the tests of this area,
// and the real USB module loaded as the engine loads it. The program runs
// under umockdev's preload library (see tests/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/driver_abi.h"
#include "platform/module.h"
#include "sim/usb_dfu/dfu_models.h"
#include "sim/usb_dfu/usbfs_testbed.h"
#include "support/shipped_protocols.h"

namespace kv::test {

// A testbed with the device of a target ("usb-dfu-00" ...).
class SimulatedDevice {
 public:
  explicit SimulatedDevice(const std::string& target);
  sim::DfuBootLoader& bootLoader() { return *model_.bootLoader; }
  const sim::UsbIdentity& identity() const { return model_.identity; }
  sim::UsbfsTestbed& testbed() { return testbed_; }

 private:
  sim::UsbfsTestbed testbed_;
  sim::DfuModel model_;
};

// The real module's entry points, from the driver directory of the build.
struct UsbModule {
  UsbModule();
  std::optional<platform::Module> module;
  KvOpenUSBFn open = nullptr;
  KvWriteUSBFn write = nullptr;
  KvReadUSBFn read = nullptr;
  KvDfuGetStatusFn status = nullptr;
  KvLineFn clearStatus = nullptr;
  KvDfuGetStateFn state = nullptr;
  KvLineFn close = nullptr;
};

}  // namespace kv::test
