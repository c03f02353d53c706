// The frame every front-door entry point runs in: nothing thrown inside the
// library reaches a host.
#pragma once

#include <exception>
#include <utility>

#include "frame/session.h"
#include "frame/status.h"

namespace kv {

// Runs the body and returns what it returns; any code thrown inside (STATUS,
// a plain int, NotStarted, or anything else) gives `onFailure` instead. The
// code stays in the register.
template <class R, class Body>
R guardEntry(R onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return onFailure;
  }
}

template <class Body>
void guardEntry(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace kv
