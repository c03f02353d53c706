/*
 * Locates the protocol directory under the shared files and maps a protocol's name to the
 * simulated boot loader that speaks it.
 */
#include "support/shipped_protocols.h"

#include <cctype>

#include "sim/serial_models.h"

namespace kv::test {

std::string protocolDir() { return std::string(KV_TEST_SHARE_DIR) + "/protocols"; }

std::unique_ptr<sim::SerialBootLoader> serialModelFor(std::string protocol) {
  // tolower is undefined for negative char values, hence the cast.
  for (char& c : protocol) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return sim::makeSerialModel(protocol, protocolDir());
}

}  // namespace kv::test
