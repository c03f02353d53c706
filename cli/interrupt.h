// Ctrl-C (SIGINT, and SIGTERM and SIGHUP alike), and a resize of the
// terminal (SIGWINCH). The signals are blocked in every thread and taken by
// one watcher thread, so nothing runs in a signal handler: the first Ctrl-C
// asks the running long operation to stop at its next block, a second ends
// kvisp at once; a resize is noted for the progress bar.
#pragma once

namespace kvisp {

// Call first in main, before any other thread exists (the Java VM's included).
void watchInterrupts();

bool interruptRequested();

// Whether the terminal was resized since the last call.
bool takeResize();

// Where a run has no engine of its own (the gang), each Ctrl-C goes to this
// instead, from the watcher's thread; it decides when to end.
void onInterrupt(void (*handler)(void* context), void* context);

// Brackets a long operation: an interrupt while it runs (or one that came
// just before it started) reaches the engine as a stop request.
class LongOperation {
 public:
  LongOperation();
  ~LongOperation();
  LongOperation(const LongOperation&) = delete;
  LongOperation& operator=(const LongOperation&) = delete;
};

// Brackets a question to the user: an interrupt while it waits for the
// answer ends kvisp at once, with nothing written.
class WaitingForAnswer {
 public:
  WaitingForAnswer();
  ~WaitingForAnswer();
  WaitingForAnswer(const WaitingForAnswer&) = delete;
  WaitingForAnswer& operator=(const WaitingForAnswer&) = delete;
};

}  // namespace kvisp
