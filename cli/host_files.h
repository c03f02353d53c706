// The installed part and protocol files, as --list-devices, --list-protocols
// and the unknown-part message show them, and the engine's identification.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvisp {

// KVISP_HOME, else share/kvisp of the installation kvisp belongs to
// (<prefix>/bin/kvisp -> <prefix>/share/kvisp).
std::filesystem::path hostHome();

// The names of the files of parts/ or protocols/ (without ".xml"), sorted.
std::vector<std::string> partNames();
std::vector<std::string> protocolNames();

// The identification text the engine carries ("KAVRO_DLL 1.0.3.0"), and the
// path of the engine it was read from.
std::string engineIdentification();

}  // namespace kvisp
