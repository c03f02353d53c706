// The ASCII line protocol of serial-line CAN adapters, as pure functions: the
// commands the module sends, and the replies and received frames it reads.
//
// Every command is a line ended by CR. The adapter answers CR for done and
// BEL (0x07) for refused; a transmitted frame is answered "z" CR (11-bit
// identifier) or "Z" CR (29-bit), and some adapters answer CR alone. A frame
// from the bus arrives at any time as a line of its own:
//   t iii l dd..      11-bit identifier (3 digits), length 0 to 8, data
//   T iiiiiiii l dd.. 29-bit identifier (8 digits)
//   r iii l, R iiiiiiii l   remote frames, no data
// optionally followed by a 4-digit time stamp, which is not used.
// Commands used: "S0".."S8" bit rate, "O" open channel, "C" close channel,
// "M"/"m" + 8 digits acceptance code and mask, "F" status flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver_abi.h"

namespace kv::canserial {

// Flags a received frame carries in the message's `flags` byte.
inline constexpr std::uint8_t kExtendedFrame = 0x01;
inline constexpr std::uint8_t kRemoteFrame = 0x02;

inline constexpr char kDone = '\r';
inline constexpr char kRefused = '\a';
// No reply or frame line of the protocol is longer (a 29-bit frame with eight
// data bytes and a time stamp has 30 characters).
inline constexpr std::size_t kMaxLine = 32;

// The adapter's bit-rate code of a value given either as the code itself
// (0 to 8) or in kbit/s (10, 20, 50, 100, 125, 250, 500, 800, 1000).
std::optional<int> bitRateCode(std::int32_t value);

// The frame the engines write, "IIILLDD..": three hexadecimal digits of the
// identifier, two of the length (0 to 8), two per data byte, nothing else.
std::optional<KvCanMessage> parseEngineFrame(std::string_view text);

// The transmit command of a frame, without its CR: "t" or, with `extended`,
// "T" and the identifier as 8 digits.
std::string transmitCommand(const KvCanMessage& frame, bool extended);

// One line the adapter sent, without its CR, or a BEL.
enum class ReplyKind {
  done,         // CR alone
  refused,      // BEL
  transmitted,  // "z" or "Z"
  frame,        // a frame from the bus
  status,       // "F" and two digits
  other,        // anything else: not this protocol
};
struct Reply {
  ReplyKind kind = ReplyKind::other;
  KvCanMessage frame{};       // for frame
  std::uint8_t statusBits{};  // for status
};
Reply parseReply(std::string_view line);

// Splits the adapter's bytes into replies: a line ends at CR (which is not
// kept), a BEL is a reply by itself. A line that grows past kMaxLine is
// garbage and comes out at once as an over-long reply.
class ReplySplitter {
 public:
  // The reply the byte completes, if any.
  std::optional<std::string> feed(char byte);

 private:
  std::string pending_;
};

// The acceptance code and mask ("M", "m") that let only the identifiers of a
// group pass: identifiers group x 16 to group x 16 + 15.
std::uint32_t acceptanceCode(std::uint32_t group);
inline constexpr std::uint32_t kGroupMask = 0x01FFFFFF;
// The group of an identifier.
inline constexpr std::uint32_t groupOf(std::uint32_t id) { return id >> 4; }

}  // namespace kv::canserial
