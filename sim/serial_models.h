// The simulated serial boot loaders by target name ("rs232-i00" ...
// "rs232-s04"), each speaking the shipped protocol file of its name
// (RS232_I00.xml ...) with the memories of a device that uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/serial_boot_loader.h"

namespace kv::sim {

// nullptr for an unknown name; std::runtime_error when the protocol file
// cannot be read. A flash size other than 0 replaces the device's own (the
// benchmark's large parts).
std::unique_ptr<SerialBootLoader> makeSerialModel(std::string_view target, const std::string& protocolDir,
                                                  std::uint32_t flashBytes = 0);
std::vector<std::string> serialModelNames();
// The protocol name a target speaks ("rs232-i01" speaks "RS232_I01").
std::string protocolOfTarget(std::string_view target);

// Where kvisp-sim finds the protocol files: $KVISP_PROTOCOL_DIR, else
// share/kvisp/protocols beside the program's bin/.
std::string defaultProtocolDir();

}  // namespace kv::sim
