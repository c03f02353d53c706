// The frame every front-door entry point runs in: nothing thrown inside the
// library reaches a host.
#pragma once

#include <utility>

#include "frame/failure.h"

namespace kv {

// Runs the body and returns what it returns; anything thrown inside (a
// Failure, a session not started, or anything else) gives `onFailure`
// instead. The code stays in the register.
template <class R, class Body>
R guardEntry(R onFailure, Body&& body) noexcept {
  return failureAsResult(onFailure, std::forward<Body>(body));
}

template <class Body>
void guardEntry(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace kv
