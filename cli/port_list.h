// The serial ports kvisp scan and kvisp doctor look at: the ones the user
// names (paths or patterns, separated by commas), else every /dev/ttyUSB*,
// /dev/ttyACM* and /dev/ttyS*.
#pragma once

#include <string>
#include <vector>

namespace kvisp {

struct ListedPort {
  std::string path;
  bool named;  // the user named it (a name that matches nothing is kept, to be reported)
};

std::vector<ListedPort> listPorts(const std::string& given);

}  // namespace kvisp
