// The serial line: the transport of the serial engines and of the
// on-chip-debug box, through the entry points of the loaded serial module.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "comm/driver_entry_points.h"
#include "comm/transport.h"

namespace kv {

class Rs232Port final : public Transport<Rs232EntryPoints> {
 public:
  using Transport::Transport;

  // The module's serial entry points; false (nothing kept) when one is missing.
  bool load(platform::Module module);

  // False stores 15, with the module's reason where it gives one.
  bool open(const std::string& port, std::uint32_t baud, std::uint8_t parity, std::uint8_t dataBits,
            std::uint8_t stopBits);
  bool write(const std::string& frame);
  // Reads a reply into the caller's buffer as a zero-terminated text, cut to
  // fit it (the driver always reads into a full-size buffer of the port's own).
  // On failure the buffer holds the empty text.
  bool read(std::span<char> buffer, std::int32_t count, char endChar, std::uint16_t engineTimeoutMs);
  // The modem lines; RTS is inverted with respect to DTR: setRtsHigh clears RTS.
  bool setDtrLow();
  bool setDtrHigh();
  bool setRtsLow();
  bool setRtsHigh();

 private:
  bool lineCall(KvLineFn fn);
};

}  // namespace kv
