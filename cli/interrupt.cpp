#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "exit_codes.h"
#include "kvjniisp.h"

namespace kvisp {

namespace {

std::atomic<bool> gRequested{false};
std::atomic<bool> gResized{false};
std::mutex gMutex;
bool gLongOperation = false;        // guarded by gMutex
bool gWaitingForAnswer = false;     // guarded by gMutex
void (*gHandler)(void*) = nullptr;  // guarded by gMutex
void* gHandlerContext = nullptr;

void say(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, n);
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
        gHandler(gHandlerContext);
        continue;
      }
    }
    if (gRequested.exchange(true)) {
      say("\nkvisp: stopped at once\n");
      ::_exit(kStopped);
    }
    const std::lock_guard lock(gMutex);
    if (gWaitingForAnswer) {
      say("\nkvisp: not confirmed: nothing has been written\n");
      ::_exit(kStopped);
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
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch, set).detach();
}

bool interruptRequested() { return gRequested.load(); }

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

}  // namespace kvisp
