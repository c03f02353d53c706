// A test's view of what a module asks of the system: one entry of a loaded
// module's import table pointed at a function of the test's own, for as long
// as the hook lives. The module itself is the one that ships, unchanged.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kv::test {

class ImportHook {
 public:
  // The import `function` of `dll` (case as the system compares it) in the
  // module's table; no hook when the module imports no such function.
  ImportHook(HMODULE module, const char* dll, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// The message boxes a module showed while its MessageBoxA import was hooked:
// the owner window, the text, the caption and the type (buttons and icon).
struct BoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

class BoxRecorder {
 public:
  explicit BoxRecorder(HMODULE module);
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  explicit operator bool() const { return static_cast<bool>(hook_); }
  [[nodiscard]] const std::vector<BoxCall>& calls() const;

 private:
  ImportHook hook_;
};

}  // namespace kv::test
