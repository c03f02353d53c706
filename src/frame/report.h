// Where every layer reports: the error register (codes, details, the debug
// flag) and the log sink. The session owns both and hands this view of them
// down; before init and after exit there is no register, and codes stored
// then are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frame/error_manager.h"
#include "frame/log.h"
#include "frame/status.h"

namespace kv {

class Report {
 public:
  // `errors` is the owner's slot of the register, which may be empty.
  Report(const std::unique_ptr<CerrorManager>& errors, LogSink& sink) : errors_(errors), sink_(&sink) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // The register, or nullptr before init and after exit.
  [[nodiscard]] CerrorManager* errors() const { return errors_.get(); }

  void setError(std::int32_t code) const;
  // The reason behind the code just stored, where the caller knows more than
  // the code says: the path and the system's reason for a file or port that
  // will not open, the file and line of a HEX error, the address of a byte
  // out of range. The next setError drops it, so call it after setError (or
  // use the two-argument form). Debug mode logs it as "Error <code>: <detail>".
  void setErrorDetail(std::string detail) const;
  void setError(std::int32_t code, std::string detail) const;
  // The current code, or PASS without a register.
  [[nodiscard]] std::int32_t lastError() const;
  // The detail of the current code; empty without a register or a detail.
  [[nodiscard]] std::string lastErrorDetail() const;

  // setError, then throw the code as a Failure.
  [[noreturn]] void raise(STATUS code) const;
  [[noreturn]] void raise(STATUS code, std::string detail) const;
  // The same, the failure thrown "as a plain int" (the CAN engines' frame
  // exchange and the port's hardware-kind check).
  [[noreturn]] void raiseInt(std::int32_t code) const;

  // Debug mode is on (a register exists and its flag is set).
  [[nodiscard]] bool debugMode() const;
  // The text to the log, unchanged (LogSink::log).
  bool log(std::string_view text) const { return sink_->log(text); }
  // With debug mode on: an end-of-line, the banner text, an end-of-line.
  void logBanner(std::string_view text) const;
  // A line for the user on standard output (LogSink::console).
  void console(std::string_view text) const { sink_->console(text); }

  // Another sink from now on (a door that takes the library's text itself).
  void setSink(LogSink& sink) { sink_ = &sink; }

 private:
  const std::unique_ptr<CerrorManager>& errors_;
  LogSink* sink_;
};

// "<what>: <the system's text for errnoValue>", the usual form of a detail
// for a file or device that the system refused.
std::string systemReason(std::string_view what, int errnoValue);

}  // namespace kv
