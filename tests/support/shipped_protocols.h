// The shipped protocol tables as the simulated targets read them, and the
// simulated serial boot loader that speaks one of them.
#pragma once

#include <memory>
#include <string>

#include "sim/serial_boot_loader.h"

namespace kv::test {

std::string protocolDir();

// The boot loader speaking a serial protocol ("RS232_I01" is spoken by
// "rs232-i01"); nullptr when no simulated target speaks it.
std::unique_ptr<sim::SerialBootLoader> serialModelFor(std::string protocol);

}  // namespace kv::test
