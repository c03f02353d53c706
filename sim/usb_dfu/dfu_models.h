// The simulated DFU devices by target name ("usb-dfu-00", "usb-dfu-01",
// "usb-dfu-02"): the boot loader of the protocol of the same name, with the
// memories and USB ids of the shipped part that names the protocol.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/usb_dfu/dfu_boot_loader.h"
#include "sim/usb_dfu/usbfs_testbed.h"

namespace kv::sim {

struct DfuModel {
  std::shared_ptr<DfuBootLoader> bootLoader;
  UsbIdentity identity;
};

// nullopt for an unknown name; the protocol file is read from the directory.
std::optional<DfuModel> makeDfuModel(std::string_view target, const std::string& protocolDir);
std::vector<std::string> dfuModelNames();

}  // namespace kv::sim
