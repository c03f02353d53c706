/*
 * Records failures in the session's register and throws the bare code, as STATUS or as a plain
 * integer. A code must be stored before its detail, because storing a code clears the detail.
 * Without a register nothing is recorded, but the raise functions still throw.
 */
#include "frame/raise.h"

#include <cstring>
#include <utility>

#include "frame/log.h"
#include "frame/session.h"

namespace kv {

void setError(std::int32_t code) {
  if (auto& errors = session().errorManager) errors->setError(code);
}

void setErrorDetail(std::string detail) {
  auto& errors = session().errorManager;
  if (!errors || detail.empty()) return;
  const std::int32_t code = errors->getLastError();
  errors->setErrorDetail(std::move(detail));
  if (!debugMode()) return;
  // A copy, because the log call may store another code, which would clear the detail held in the
  // register.
  const std::string kept = errors->getLastErrorDetail();
  try {
    logText("Error " + std::to_string(code) + ": " + kept + "\n");
  } catch (...) {
    // A log that fails (a Java host's dataLog throwing) must not replace the
    // failure being reported.
    if (auto& now = session().errorManager) {
      // The code goes first: setError clears the detail, so the other order would lose the text
      // just restored.
      now->setError(code);
      now->setErrorDetail(kept);
    }
  }
}

void setError(std::int32_t code, std::string detail) {
  setError(code);
  setErrorDetail(std::move(detail));
}

std::string lastErrorDetail() {
  const auto& errors = session().errorManager;
  return errors ? errors->getLastErrorDetail() : std::string();
}

std::string systemReason(std::string_view what, int errnoValue) {
  char text[256] = {};
  // The GNU strerror_r: the text may be its own or in the buffer.
  const char* reason = ::strerror_r(errnoValue, text, sizeof text);
  std::string detail(what);
  return detail.append(": ").append(reason != nullptr ? reason : "unknown error");
}

void raise(STATUS code) {
  setError(code);
  throw code;
}

void raise(STATUS code, std::string detail) {
  setError(code, std::move(detail));
  throw code;
}

void raiseInt(std::int32_t code) {
  setError(code);
  // Throws std::int32_t, so a handler for STATUS alone does not catch it.
  throw code;
}

std::int32_t lastError() {
  const auto& errors = session().errorManager;
  return errors ? errors->getLastError() : PASS;
}

}  // namespace kv
