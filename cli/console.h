// Where kvisp writes: its step lines, results and progress on standard
// output, its messages on standard error, and the engine's text, which comes
// through the engine's log handler, on standard error too, a line at a time
// and in the order the engine writes it. Of that text, the lines the engine
// shows its user (the boot-loader overlap warning) are always shown, as
// kvisp's messages; with -v its banners and debug lines, with -vv its frames
// too; blank lines never. --log keeps all of it in the file.
#pragma once

#include <cstdio>

namespace kvisp {

// kvisp's own output.
std::FILE* console();
bool consoleIsTerminal();
// The terminal's width, 80 when it does not say.
int consoleColumns();

// One write of kvisp's to the console or standard error, whole: it first ends
// the progress bar's line if one is left open, and writes while no other
// thread does. The bar itself redraws its line in place, and leaves it open
// until its last state.
class ConsoleWrite {
 public:
  enum class Kind { line, barRedraw, barEnd };
  explicit ConsoleWrite(Kind kind = Kind::line);
  ~ConsoleWrite();
  ConsoleWrite(const ConsoleWrite&) = delete;
  ConsoleWrite& operator=(const ConsoleWrite&) = delete;

 private:
  Kind kind_;
};

// Takes the engine's text from now on (before ispInit); verbosity 0 shows
// only the lines meant for the user, 1 the banners too, 2 everything.
void takeEngineText(int verbosity);

}  // namespace kvisp
