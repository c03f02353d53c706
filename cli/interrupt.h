// Ctrl-C (SIGINT, and SIGTERM and SIGHUP alike), and a resize of the
// terminal (SIGWINCH). The signals are blocked in every thread and taken by
// one watcher thread, so nothing runs in a signal handler. The first Ctrl-C
// asks the running long operation to stop at its next block; during any other
// step (which waits for the target's reply, or starts the engine) it ends
// kvisp at once with status 7, as a second one always does. The engine's
// waits cannot be cut short from outside: ending the process is what ends
// them. A resize is noted for the progress bar.
#pragma once

#include <functional>
#include <string>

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

// A run whose end must be told (a record, a serial number, the event
// stream): Ctrl-C during a step lets the step end as before, so that the run
// ends through the runner.
void finishStepsOnInterrupt();

// Brackets a step of the run (an operation of the command line): an
// interrupt while it runs, outside a long operation, ends kvisp at once.
class InterruptibleStep {
 public:
  explicit InterruptibleStep(std::string name);
  ~InterruptibleStep();
  InterruptibleStep(const InterruptibleStep&) = delete;
  InterruptibleStep& operator=(const InterruptibleStep&) = delete;
};

// What must be undone even when an interrupt ends kvisp at once (a temporary
// file removed): `undo` runs then, on the watcher's thread, while this lives.
class UndoOnInterrupt {
 public:
  explicit UndoOnInterrupt(std::function<void()> undo);
  ~UndoOnInterrupt();
  UndoOnInterrupt(const UndoOnInterrupt&) = delete;
  UndoOnInterrupt& operator=(const UndoOnInterrupt&) = delete;

 private:
  std::function<void()> undo_;
};

}  // namespace kvisp
