// What a run's command line names, as the installed part and protocol files
// describe it: found and checked before the engine starts.
#pragma once

#include <optional>
#include <string>

#include "part_files.h"

namespace kvisp {

struct Hardware;

struct RunTarget {
  PartFile part;
  // The debug programmer alone needs no part: the part above then only sets
  // up the serial line, and is not named to the user.
  bool partGiven = true;
  const Hardware* hardware = nullptr;
  ProtocolFile protocol;  // the part's protocol over that hardware
  PartMemory memory;      // -m
};

}  // namespace kvisp
