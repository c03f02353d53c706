// Reply parsers of the serial families: pure functions of the reply text.
// Replies come from the target: nothing here reads past the text, whatever
// it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/status.h"

namespace kv::rs232 {

struct ReplyMarkers {
  std::string_view checksumError;    // "X"
  std::string_view writeProtection;  // the command table's marker texts
  std::string_view readWriteProtection;
};

// The fault a reply reports, checked in this order: the checksum-error
// marker (6), the write-protection marker (19), the read-write-protection
// marker (20), and with `requireDot` a missing "." (4). PASS otherwise.
STATUS checkReply(std::string_view reply, const ReplyMarkers& markers, bool requireDot);

// The data lines of a read reply, "AAAA=DD..DD" CR LF. Each "=" starts a
// line: its address is the (up to) four characters before it, and it runs to
// the next line feed. Every digit pair is one byte, the address counting up
// from the line's.
struct ReadByte {
  std::int64_t address;
  std::int32_t value;
};
enum class OpenLine {
  fails,             // a line without a following line feed ends the walk and fails it
  endsTwoBeforeEnd,  // it ends two characters before the end of the text
};
enum class WalkEnd {
  allLines,  // no "=" is left
  stopped,   // the visitor asked to stop
  openLine,  // a line without line feed was met, with OpenLine::fails
};
// Hands each pair to `visit` in reply order, until it returns false. Lines
// overlap (an "=" inside a line starts another), so a hostile reply holds
// pairs quadratic in its length: they are visited, never collected.
using ReadByteVisitor = std::function<bool(const ReadByte&)>;
WalkEnd walkReadLines(std::string_view reply, OpenLine openLine, const ReadByteVisitor& visit);

// The reply layout of a read: how many characters come besides the data lines.
struct ReadLayout {
  std::uint32_t extraFullLines;    // when the last line is full
  std::uint32_t extraPartialLine;  // when the last line is partial (its 7 framing characters included)
};
inline constexpr ReadLayout kEchoedRead{23, 30};  // the record echoed, then CR LF
inline constexpr ReadLayout kBareRead{2, 9};      // CR LF only

// The characters a read of `count` bytes brings with `bytesPerLine` bytes to
// a line: 2L + 7 per full line plus the layout's extra. nullopt for a line
// length that is not positive.
std::optional<std::uint32_t> expectedReadLength(std::uint32_t count, long bytesPerLine, const ReadLayout& layout);

// The blank-check reply layout: a reply of at least `minFailLength`
// characters names the first non-blank address at `addressPos`.
struct BlankLayout {
  std::size_t minFailLength;
  std::size_t addressPos;
};
inline constexpr BlankLayout kEchoedBlank{25, 21};
inline constexpr BlankLayout kBareBlank{4, 0};

// nullopt for a blank range; else the result text: hex1(page) and the four
// address characters.
std::optional<std::string> blankCheckFailure(std::string_view reply, std::uint32_t page, const BlankLayout& layout);

// Value results of a command reply: the two characters after the first "="
// (the first two without one), and the two before the first ".". Fewer when
// the reply holds fewer.
std::string valueAfterEquals(std::string_view reply);
std::string valueBeforeDot(std::string_view reply);

// The byte a security read shows: the two digits after the first "=";
// nullopt when the reply holds none.
std::optional<std::int32_t> securityByte(std::string_view reply);

}  // namespace kv::rs232
