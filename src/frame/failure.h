// The one failure type thrown inside the library. Whoever throws it has
// stored its code in the register first (Report::raise); the frame of the
// entry point that runs the operation catches it.
#pragma once

#include <cstdint>
#include <utility>

namespace kv {

struct Failure {
  // How the code was thrown: as a status everywhere, except in the CAN
  // engines' frame exchange and the port's check of the hardware kind, which
  // throw it as a plain int. Every handler treats both alike.
  enum class Form { status, plainInt };

  std::int32_t code;
  Form form = Form::status;
};

// The policy of a step whose failure is its result rather than thrown on:
// whatever the body throws gives `failed`, the failure's code left in the
// register.
template <class R, class Body>
R failureAsResult(R failed, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failed;
  }
}

}  // namespace kv
