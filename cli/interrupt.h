// Ctrl-C (SIGINT, and SIGTERM and SIGHUP alike). The signals are blocked in
// every thread and taken by one watcher thread, so nothing runs in a signal
// handler: the first asks the running long operation to stop at its next
// block, a second ends kvisp at once.
#pragma once

namespace kvisp {

// Call first in main, before any other thread exists (the Java VM's included).
void watchInterrupts();

bool interruptRequested();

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

}  // namespace kvisp
