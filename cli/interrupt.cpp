/*
 * Decides what a signal does to the run, from state that the rest of the program sets through
 * small scope objects. The watcher thread tests that state in a fixed order: an installed handler,
 * a waiting question, a repeated request, a running step, then a long operation. The scope objects
 * and the watcher share gMutex, so a bracket cannot open or close in the middle of a decision.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exit_codes.h"
#include "kvjniisp.h"

namespace kvisp {

namespace {

std::atomic<bool> gRequested{false};
std::atomic<bool> gResized{false};
std::mutex gMutex;
// Guarded by gMutex:
bool gLongOperation = false;
bool gWaitingForAnswer = false;
std::string gStep;  // the step running, empty between steps
bool gFinishSteps = false;
std::vector<const std::function<void()>*> gUndo;
void (*gHandler)(void*) = nullptr;
void* gHandlerContext = nullptr;

void say(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  // write goes straight to the descriptor, so the text is out before _exit, which flushes no
  // buffers.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, n);
}

// Under gMutex.
[[noreturn]] void endAtOnce() {
  // gMutex is not recursive: an undo that creates or destroys one of the scope objects here would
  // deadlock.
  for (const auto* undo : gUndo) (*undo)();
  ::_exit(kStopped);
}

void watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGWINCH) {
      gResized = true;
      continue;
    }
    {
      const std::lock_guard lock(gMutex);
      if (gHandler != nullptr) {
        gRequested = true;
        // The handler runs with gMutex held, so it must not call onInterrupt.
        gHandler(gHandlerContext);
        continue;
      }
    }
    // The request is set before the lock is taken. A LongOperation starting at this moment either
    // sees it in its constructor or has already set gLongOperation for the test below, so the stop
    // reaches the engine either way.
    const bool again = gRequested.exchange(true);
    const std::lock_guard lock(gMutex);
    if (gWaitingForAnswer) {
      say("\nkvisp: not confirmed: nothing has been written\n");
      endAtOnce();
    }
    if (again) {
      say("\nkvisp: stopped at once\n");
      endAtOnce();
    }
    if (!gLongOperation && !gStep.empty() && !gFinishSteps) {
      say(("\nkvisp: stopped by the user during " + gStep + "\n").c_str());
      endAtOnce();
    }
    if (gLongOperation) {
      ispStopCurrentOperation();
      say("\nkvisp: stopping after the current block (Ctrl-C again to quit at once)\n");
    } else {
      say("\nkvisp: stopping after the current step (Ctrl-C again to quit at once)\n");
    }
  }
}

}  // namespace

void watchInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGWINCH);
  // Threads inherit the mask, so those started later have these signals blocked too, as sigwait
  // needs.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch, set).detach();
}

bool interruptRequested() { return gRequested.load(); }

// Reading clears the flag, so several resizes between two calls count as one.
bool takeResize() { return gResized.exchange(false); }

void onInterrupt(void (*handler)(void* context), void* context) {
  const std::lock_guard lock(gMutex);
  gHandler = handler;
  gHandlerContext = context;
}

LongOperation::LongOperation() {
  const std::lock_guard lock(gMutex);
  gLongOperation = true;
  if (gRequested.load()) ispStopCurrentOperation();
}

LongOperation::~LongOperation() {
  const std::lock_guard lock(gMutex);
  gLongOperation = false;
}

WaitingForAnswer::WaitingForAnswer() {
  const std::lock_guard lock(gMutex);
  gWaitingForAnswer = true;
}

WaitingForAnswer::~WaitingForAnswer() {
  const std::lock_guard lock(gMutex);
  gWaitingForAnswer = false;
}

void finishStepsOnInterrupt() {
  const std::lock_guard lock(gMutex);
  gFinishSteps = true;
}

InterruptibleStep::InterruptibleStep(std::string name) {
  const std::lock_guard lock(gMutex);
  gStep = std::move(name);
}

InterruptibleStep::~InterruptibleStep() {
  const std::lock_guard lock(gMutex);
  gStep.clear();
}

UndoOnInterrupt::UndoOnInterrupt(std::function<void()> undo) : undo_(std::move(undo)) {
  const std::lock_guard lock(gMutex);
  // The list holds the member's address, which stays valid because the object cannot be copied or
  // moved.
  gUndo.push_back(&undo_);
}

UndoOnInterrupt::~UndoOnInterrupt() {
  const std::lock_guard lock(gMutex);
  std::erase(gUndo, &undo_);
}

}  // namespace kvisp
