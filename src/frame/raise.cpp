#include "frame/raise.h"

#include "frame/session.h"

namespace kv {

void setError(std::int32_t code) {
  if (auto& errors = session().errorManager) errors->setError(code);
}

void raise(STATUS code) {
  setError(code);
  throw code;
}

void raiseInt(std::int32_t code) {
  setError(code);
  throw code;
}

std::int32_t lastError() {
  const auto& errors = session().errorManager;
  return errors ? errors->getLastError() : PASS;
}

}  // namespace kv
