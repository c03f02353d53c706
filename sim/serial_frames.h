// Cuts the byte stream of a serial line into the frames the library sends:
// the sync text, and Intel HEX records as ASCII text (":" LL AAAA TT data CC),
// complete by their length field. A record that starts with the start
// command's prefix carries no checksum: it is complete after four address
// digits. Anything else between frames is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

class SerialFrames {
 public:
  SerialFrames(std::string syncText, std::string bareRecordPrefix);

  // The frames the bytes complete, in order.
  std::vector<std::string> take(std::string_view bytes);

 private:
  std::string sync_;
  std::string barePrefix_;
  std::string pending_;
};

// The record's bytes sum to zero (its checksum holds).
bool checksumHolds(std::string_view record);

// Two hexadecimal digits at a position; -1 where there are none.
int hexByte(std::string_view text, std::size_t position);
// Up to eight hexadecimal digits; -1 when any is not one.
long long hexNumber(std::string_view digits);

}  // namespace kv::sim
