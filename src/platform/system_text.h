// Texts the C library makes differently on each system: what an error
// number means, and the local time in asctime's words.
#pragma once

#include <ctime>
#include <string>

namespace kv::platform {

// The system's text for an errno value ("No such file or directory"); safe
// from any thread.
std::string errorText(int errnoValue);

// asctime's text of the local time ("Wed Jun 30 21:49:08 1993\n"), English
// whatever the locale; empty when the time cannot be told.
std::string localTimeText(std::time_t when);

}  // namespace kv::platform
