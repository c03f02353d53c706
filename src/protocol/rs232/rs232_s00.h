// The serial S series ("RS232_S00" to "RS232_S04", which differ only in their
// command tables): single-page boot loaders that take Intel HEX records as
// ASCII text, echo them, pick their commands by memory and end every
// successful command answer with ".".
#pragma once

#include <cstdint>
#include <string>

#include "protocol/rs232/rs232_exchange.h"

namespace kv {

class RS232_S00 : public rs232::SerialEngine {
 public:
  RS232_S00(Rs232Port& line, const CommandTable& commands, const Report& report);

  bool selectMemoryPage(std::int32_t memory, std::int32_t page) override;
  bool selectPage(std::int32_t page) override;
  bool syncTarget() override;
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) override;
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
  // The reply length is not used: a command answer is one line.
  void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
               bool readReply) override;
  void startApplication(const std::string& command) override;
  // A failure gives 0, its code kept.
  std::int32_t setSecurityLevel(const MemoryIndex& memory, std::int32_t level) override;

  // The family's helpers, in slot order.
  // As the I series, and with `requireDot` a reply without "." throws 4.
  virtual void checkTargetReply(const std::string& reply, bool requireDot);
  // Every byte the target sends is taken, whatever range was asked for; an
  // address outside the native buffer throws 27 WRONG_TARGET_REPLY.
  virtual void storeReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply);
  virtual void verifyReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply);
};

}  // namespace kv
