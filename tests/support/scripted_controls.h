// The test controls of the scripted driver module the session has loaded,
// looked up by name; a failure (and nullptr) when the session has no module
// or the module is not the scripted one.
#pragma once

#include <gtest/gtest.h>

#include "session/session.h"

namespace kv::test {

template <class Fn>
Fn scripted(const char* name) {
  const platform::Module* module = session().commPort ? session().commPort->module() : nullptr;
  if (!module) {
    ADD_FAILURE() << "no module loaded";
    return nullptr;
  }
  auto fn = reinterpret_cast<Fn>(module->symbol(name));
  if (fn == nullptr) ADD_FAILURE() << "the loaded module is not the scripted one";
  return fn;
}

}  // namespace kv::test
