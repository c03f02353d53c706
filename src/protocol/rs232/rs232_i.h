// The serial I series: Intel HEX records as ASCII text, with the reply layout
// of a boot loader that echoes every record (the layout RS232_I00 overrides).
// Shared by the protocols "RS232_I00", "RS232_I01" and "RS232_I02".
#pragma once

#include <cstdint>
#include <string>

#include "protocol/rs232/rs232_exchange.h"
#include "protocol/rs232/rs232_replies.h"

namespace kv {

class RS232_I : public rs232::SerialEngine {
 public:
  RS232_I(Rs232Port& line, const CommandTable& commands, const Report& report);

  bool selectMemoryPage(std::int32_t memory, std::int32_t page) override;
  bool selectPage(std::int32_t page) override;
  bool syncTarget() override;
  bool blankCheckDevice(std::int32_t memory, std::int32_t page, std::uint32_t low, std::uint32_t high) override;
  void programData(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high) override;
  void readMemory(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high,
                  bool verify) override;
  void execCmd(const std::string& command, std::uint8_t replyLength, std::uint16_t timeoutMs, bool storeResult,
               bool readReply) override;
  void startApplication(const std::string& command) override;
  std::int32_t setSecurityLevel(const MemoryIndex& memory, std::int32_t level) override;

  // The family's helpers, in slot order.
  // Stores and throws the fault a reply reports: "X" 6, the write-protection
  // marker 19, the read-write-protection marker 20.
  virtual void checkTargetReply(const std::string& reply);
  // The bytes of the data lines inside [low, high]; a line without a line
  // feed throws 27 WRONG_TARGET_REPLY.
  virtual void storeReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply, std::uint32_t low,
                             std::uint32_t high);
  // The first byte inside [low, high] that differs throws 26 VERIFY_FAIL.
  virtual void verifyReadData(const Image& image, std::int32_t bufferOffset, const std::string& reply,
                              std::uint32_t low, std::uint32_t high);

 protected:
  // The blank check with the reply layout of the family member.
  bool blankCheck(std::int32_t page, std::uint32_t low, std::uint32_t high, const rs232::BlankLayout& layout);
  // A read whose frame asks for [frameLow, frameHigh] (the caller's range or
  // a wider one); storing and verifying keep to [low, high].
  struct ReadFrame {
    std::uint32_t low;
    std::uint32_t high;
    char endChar;
    rs232::ReadLayout layout;
  };
  void readRange(const Image& image, std::int32_t bufferOffset, std::uint32_t low, std::uint32_t high, bool verify,
                 const ReadFrame& frame);
};

}  // namespace kv
