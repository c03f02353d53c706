/*
 * Redirects one named import of a loaded module by overwriting its address table slot, and uses
 * that to log message boxes instead of showing them. ImportHook finds the slot, saves its pointer
 * and writes the replacement; the destructor writes the saved pointer back. BoxRecorder hooks
 * MessageBoxA with a function that appends to one static list shared by all recorders, so creating
 * or destroying any recorder empties it.
 */
#include "support/import_hook.h"

#include <cstdint>

namespace kv::test {

namespace {

template <typename T>
T* at(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(module) + offset);
}

// The slot of the module's import address table that holds dll!function.
void** importSlot(HMODULE module, const char* dll, const char* function) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (module == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = at<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* entry = at<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); entry->Name != 0; ++entry) {
    if (lstrcmpiA(at<const char>(module, entry->Name), dll) != 0) continue;
    // Loading overwrites the FirstThunk slots with resolved addresses, so names come from the
    // parallel OriginalFirstThunk array if present; both pointers advance together to stay on the
    // same import.
    auto* names =
        at<IMAGE_THUNK_DATA>(module, entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk);
    auto* slots = at<IMAGE_THUNK_DATA>(module, entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name record to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = at<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void store(void** slot, void* value) {
  DWORD old = 0;
  // The table's page may be read-only, in which case an unprepared write would fault.
  if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old) == 0) return;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

std::vector<BoxCall>& recorded() {
  static std::vector<BoxCall> calls;
  return calls;
}

int WINAPI recordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // A std::string cannot be built from a null pointer, so null is recorded as empty.
  recorded().push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  // The caller sees OK at once, without waiting for a user.
  return IDOK;
}

}  // namespace

ImportHook::ImportHook(HMODULE module, const char* dll, const char* function, void* replacement)
    : slot_(importSlot(module, dll, function)) {
  if (slot_ == nullptr) return;
  original_ = *slot_;
  store(slot_, replacement);
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) store(slot_, original_);
}

BoxRecorder::BoxRecorder(HMODULE module)
    : hook_(module, "USER32.dll", "MessageBoxA", reinterpret_cast<void*>(&recordBox)) {
  recorded().clear();
}

BoxRecorder::~BoxRecorder() { recorded().clear(); }

const std::vector<BoxCall>& BoxRecorder::calls() const { return recorded(); }

}  // namespace kv::test
