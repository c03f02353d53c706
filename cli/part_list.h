// --list-devices: the installed parts with the hardware that reaches each,
// its protocols and its memories; with a part named, that part in full, with
// the operations each of its protocols lacks.
#pragma once

#include <string>
#include <vector>

#include "command.h"

namespace kvisp {

void printPartList();

// A part that is not installed is a usage error (Exit).
void printPart(const std::string& name, const std::vector<Command>& commands);

}  // namespace kvisp
