/*
 * Builds the simulated device and resolves the module's entry points; both constructors throw
 * std::runtime_error when the model or the library cannot be had.
 */
#include "usb_device.h"

#include <stdexcept>

namespace kv::test {

namespace {

sim::DfuModel made(const std::string& target) {
  auto model = sim::makeDfuModel(target, protocolDir());
  if (!model) throw std::runtime_error("no simulated device " + target);
  return std::move(*model);
}

}  // namespace

// The testbed is built before the model, in member order, so the body adds a finished model to a
// finished testbed.
SimulatedDevice::SimulatedDevice(const std::string& target) : model_(made(target)) {
  testbed_.add(model_.identity, model_.bootLoader);
}

UsbModule::UsbModule() : module(platform::Module::open(std::string(KV_TEST_DRIVER_DIR) + "/libKvLibUsbDfu.so")) {
  if (!module) throw std::runtime_error("the USB module does not load");
  // Each cast must match the exported function's signature, which the compiler cannot check.
  open = reinterpret_cast<KvOpenUSBFn>(module->symbol("OpenUSB"));
  write = reinterpret_cast<KvWriteUSBFn>(module->symbol("WriteUSB"));
  read = reinterpret_cast<KvReadUSBFn>(module->symbol("ReadUSB"));
  status = reinterpret_cast<KvDfuGetStatusFn>(module->symbol("DfuGetStatus"));
  clearStatus = reinterpret_cast<KvLineFn>(module->symbol("DfuClearStatus"));
  state = reinterpret_cast<KvDfuGetStateFn>(module->symbol("DfuGetState"));
  close = reinterpret_cast<KvLineFn>(module->symbol("Close"));
}

}  // namespace kv::test
