// What the command line asked for, before anything runs.
#pragma once

#include <optional>
#include <string>

namespace kvisp {

struct Options {
  std::string part;
  std::string hardware;  // empty: the part's (see checkRun)
  std::string port;
  unsigned baud = 115200;
  unsigned canBitrate = 500;  // kbit/s, the CAN bus
  unsigned canNode = 1;
  std::optional<unsigned> timeoutSeconds;
  bool autoIsp = false;
  std::string memory = "flash";
  std::string format;  // "ihex", "elf", "bin", or empty: by the file's extension
  std::string base;    // --base: a raw binary's first address, in hexadecimal; empty: the memory's first
  std::string logFile;
  int verbosity = 0;  // 1: banners, 2: banners and frames
  bool quiet = false;
  bool force = false;     // the writes that need a confirmation go ahead without one
  bool noErase = false;   // a program of the flash does not erase it first
  bool noVerify = false;  // a program is not verified after it

  // Production: the event stream, the record store, the serial pool and
  // the name of this station in records and events.
  bool json = false;
  std::string record;      // a SQLite file or a postgresql:// URL
  std::string serialFrom;  // the store of the serial pool
  std::string serialPool;
  std::string stationName;  // default: the host's name

  std::string recordFrames;  // --record-frames FILE
};

}  // namespace kvisp
