// The synchronisation with the boot loader, tried again when its reply was
// lost: one dropped or damaged echo on a noisy line must not fail the run.
#pragma once

namespace kvisp {

inline constexpr int kSyncTries = 3;

// True once the boot loader answered. Each try that gets no answer says so on
// standard error (unless `quiet`) before the next; a line that fails outright
// (it went away) is not tried again. False leaves the last try's code in the
// engine's register.
bool synchroniseWithRetries(bool quiet);

}  // namespace kvisp
