// The error register: the one place where every failure ends as a code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frame/status.h"

namespace kv {

class CerrorManager {
 public:
  // The message list; position is the code.
  using ErrorVec = std::array<const char*, kStatusCount>;

  CerrorManager();
  virtual ~CerrorManager() = default;
  CerrorManager(const CerrorManager&) = delete;
  CerrorManager& operator=(const CerrorManager&) = delete;

  // Storing a code drops the detail of the code before: a detail always
  // belongs to the current code.
  void setError(std::int32_t code) {
    code_ = code;
    detail_.clear();
  }
  [[nodiscard]] std::int32_t getLastError() const { return code_; }
  [[nodiscard]] const char* getLastErrorMssg() const { return getErrorMssgFromIdx(code_); }
  // The reason behind the current code where the failing code knew more than
  // the code says (a path and the system's reason, a file and line, an
  // address); empty otherwise. Set after setError.
  void setErrorDetail(std::string detail) { detail_ = std::move(detail); }
  [[nodiscard]] const std::string& getLastErrorDetail() const { return detail_; }
  // Any code outside the table (and the unassigned 49) yields kUnknownErrorMessage.
  [[nodiscard]] const char* getErrorMssgFromIdx(std::int32_t code) const;
  // The same lookup without a register: the table itself is constant.
  static const char* messageOf(std::int32_t code);
  static const ErrorVec& messages();
  [[nodiscard]] const ErrorVec& getErrorVecPtr() const { return errorVec_; }
  [[nodiscard]] bool isDebugMode() const { return debugMode_; }
  void setDebugMode(bool on) { debugMode_ = on; }

  static constexpr const char* kUnknownErrorMessage = "Unknown error code.";

 private:
  std::int32_t code_ = PASS;
  ErrorVec errorVec_;
  std::string detail_;
  bool debugMode_ = false;
};

}  // namespace kv
