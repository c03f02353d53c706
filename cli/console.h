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
// The terminal's width, 80 when it does not say.
int consoleColumns();

// Standard output through a stream that notes its last byte, so that kvisp
// knows when the engine left a line open ("Programming memory" has no end of
// line); called first thing.
void trackStandardOutput();

// Around each of kvisp's own writes to the console: the first ends a line that
// the engine left open, the second flushes and marks what kvisp wrote.
void beginConsoleLine();
void endConsoleWrite();

// Passes the engine's standard output through a filter for the verbosity
// (0: no banners and no frames, 1: banners, 2: everything) until stopped.
void startLogFilter(int verbosity);
void stopLogFilter();

}  // namespace kvisp
