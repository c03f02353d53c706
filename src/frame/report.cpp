/*
 * Keeps the failure bookkeeping in the register that errors() supplies and throws a Failure
 * carrying the code. errors() may give null: storing is then skipped, and the queries answer PASS,
 * false or an empty string, yet the raise methods still throw. Debug mode, a flag of that
 * register, decides whether details and banners reach the log.
 */
#include "frame/report.h"

#include <cstring>
#include <utility>

#include "frame/failure.h"

namespace kv {

void Report::setError(std::int32_t code) const {
  if (CerrorManager* errors = this->errors()) errors->setError(code);
}

void Report::setErrorDetail(std::string detail) const {
  CerrorManager* errors = this->errors();
  // An empty detail returns before the log line, so a code without a reason logs nothing.
  if (errors == nullptr || detail.empty()) return;
  const std::int32_t code = errors->getLastError();
  errors->setErrorDetail(std::move(detail));
  if (!debugMode()) return;
  // Copied before logging, since a failing log may itself store a code and wipe the detail; the
  // handler below puts both back.
  const std::string kept = errors->getLastErrorDetail();
  try {
    log("Error " + std::to_string(code) + ": " + kept + "\n");
  } catch (...) {
    // A log that fails (a Java host's dataLog throwing) must not replace the
    // failure being reported.
    if (CerrorManager* now = this->errors()) {
      now->setError(code);
      now->setErrorDetail(kept);
    }
  }
}

void Report::setError(std::int32_t code, std::string detail) const {
  setError(code);
  setErrorDetail(std::move(detail));
}

std::int32_t Report::lastError() const {
  const CerrorManager* errors = this->errors();
  // PASS can therefore also mean that there is no register.
  return errors != nullptr ? errors->getLastError() : PASS;
}

std::string Report::lastErrorDetail() const {
  const CerrorManager* errors = this->errors();
  return errors != nullptr ? errors->getLastErrorDetail() : std::string();
}

void Report::raise(STATUS code) const {
  setError(code);
  throw Failure{code};
}

void Report::raise(STATUS code, std::string detail) const {
  setError(code, std::move(detail));
  throw Failure{code};
}

void Report::raiseInt(std::int32_t code) const {
  setError(code);
  // The same code as raise would carry; the form alone tells a handler that it counts as a plain
  // int.
  throw Failure{code, Failure::Form::plainInt};
}

bool Report::debugMode() const {
  const CerrorManager* errors = this->errors();
  return errors != nullptr && errors->isDebugMode();
}

void Report::logBanner(std::string_view text) const {
  if (!debugMode()) return;
  std::string line;
  // Two extra characters for the line breaks around the text, which then goes out in a single log
  // call.
  line.reserve(text.size() + 2);
  line.append("\n").append(text).append("\n");
  log(line);
}

std::string systemReason(std::string_view what, int errnoValue) {
  char text[256] = {};
  // The GNU strerror_r: the text may be its own or in the buffer.
  const char* reason = ::strerror_r(errnoValue, text, sizeof text);
  std::string detail(what);
  return detail.append(": ").append(reason != nullptr ? reason : "unknown error");
}

}  // namespace kv
