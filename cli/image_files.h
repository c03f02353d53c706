// Files into the image of the selected memory. Every input file of a run is
// loaded once before the line opens, so that one that cannot be read, is not
// Intel HEX or ELF, or does not fit the memory fails before the target is
// touched; the operation loads it again when its turn comes.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "options.h"
#include "session.h"

namespace kvisp {

// "standard input" for "-".
std::string fileName(const std::string& path);

// Loads the file into the image: the range it fills. A failure prints its
// reason and throws Exit.
Range loadFile(Session& session, const std::string& path);

// Loads each input file of the operations, tells the observer what it
// fills, and leaves the image blank again.
void checkInputFiles(Session& session, const std::vector<BoundCommand>& operations);

}  // namespace kvisp
