// A station of a gang: one target on its own hardware and port, programmed
// by a kvisp of its own. Given as --station name=a,hardware=rs232,port=/dev/ttyUSB0
// or as such a line of a stations file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvisp::production {

struct Station {
  std::string name;
  std::string part;  // empty: the gang's -d
  std::string hardware = "rs232";
  std::string port;     // the serial line, or the CAN adapter's line
  std::string baud;     // as given; empty: kvisp's default
  std::string node;     // CAN node
  std::string bitrate;  // CAN bus
  std::string usb;      // bus:address of a USB device (KVISP_USB_DEVICE), or its serial string after "serial:"
  // env.NAME=VALUE: settings of this station's kvisp alone (KVISP_USB_VENDOR_ID,
  // KVISP_DRIVER_PATH, ...).
  std::vector<std::pair<std::string, std::string>> environment;
};

// The keys a station takes, for messages.
std::string stationKeys();

// Reads "name=a,hardware=rs232,port=/dev/ttyUSB0"; a reason instead when it
// is no station.
struct ParsedStation {
  std::optional<Station> station;
  std::string error;
};
ParsedStation parseStation(std::string_view text);

// A stations file: a station a line, blank lines and lines starting with #
// skipped. Errors name the file and the line.
struct ParsedStations {
  std::vector<Station> stations;
  std::string error;
};
ParsedStations readStationsFile(const std::string& path);

// Names must tell stations apart: the first name given twice, or empty.
std::string repeatedName(const std::vector<Station>& stations);

// What a station adds to kvisp's command line (its part, hardware, port and
// name), and to its environment.
std::vector<std::string> stationArguments(const Station& station);
std::vector<std::pair<std::string, std::string>> stationEnvironment(const Station& station);

}  // namespace kvisp::production
