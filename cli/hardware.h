// The communication hardware kvisp can drive, by the name -H takes: one row
// per kind, with the hardware code the engine loads its module by and the way
// the port is opened.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvisp {

struct Options;
struct PartFile;
struct RunTarget;

struct Hardware {
  std::string_view name;
  int code;
  // The family of the part's protocols it reaches: a part file's protocol
  // starting with it is the one the engine uses over this hardware.
  std::string_view protocolFamily;
  std::string_view help;
  // Checks the options this hardware needs before anything runs (a usage
  // error throws Exit).
  void (*check)(const Options& options);
  // Opens the port once the hardware is selected; a failure throws Exit.
  void (*open)(const Options& options, const RunTarget& target);
  // "on /dev/ttyUSB0 at 115200 baud"
  std::string (*describe)(const Options& options);
  std::string_view module;  // the driver module the engine loads for it (kvisp doctor checks it)
  bool takesPort = true;    // -p names its port
  // The bits of the line a byte read takes, framing and reply text included
  // (the serial line's 10 a character, two and a half characters a byte);
  // 0 where the line's rate does not bound a read.
  unsigned bitsPerByteRead = 0;
  // After the synchronisation: makes sure a boot loader answers, not a line
  // that sends back what it gets; a failure throws Exit. Null where no echo
  // can pass the synchronisation.
  void (*confirm)(const Options& options) = nullptr;
  // After a failure on the open line: whether the line itself has gone
  // (unplugged, hung up); null where the engine's codes say so already.
  bool (*gone)(const Options& options) = nullptr;
};

std::span<const Hardware> hardwareTable();
const Hardware* findHardware(std::string_view name);
std::string hardwareNames();

// The protocol of the part the engine uses over the hardware (the first of
// the part's list in its family), empty when none reaches it.
std::string protocolOver(const PartFile& part, const Hardware& hardware);
// The hardware that reaches the part, in the table's order.
std::vector<const Hardware*> hardwareOf(const PartFile& part);

}  // namespace kvisp
