// Where kvisp writes its own lines, and what of the engine's debug output
// reaches the user. The engine's log goes to standard output; with -v only
// its banners are shown, with -vv its frames too, and with --log alone
// neither (they still reach the log file).
#pragma once

#include <cstdio>

namespace kvisp {

// kvisp's own output: the real standard output, also while the filter runs.
std::FILE* console();
bool consoleIsTerminal();

// Passes the engine's standard output through a filter for the verbosity
// (0: no banners and no frames, 1: banners, 2: everything) until stopped.
void startLogFilter(int verbosity);
void stopLogFilter();

}  // namespace kvisp
