// What the Windows half's file functions share.
#pragma once

#include <windows.h>

#include <string_view>

namespace kv::platform {

// The device namespace (\\.\COM1, \\?\...) and the reserved names (CON, NUL,
// COM1, ... in any directory, with any extension): opening one opens a
// device, which may wait for a line or a keyboard.
bool namesDevice(std::string_view path);

// The errno value closest to a system error code (EINVAL where none is).
int errnoOf(DWORD error);

// A C library descriptor (binary mode, `access` _O_RDONLY or _O_WRONLY) that
// owns the handle; -1 with errno set, and the handle closed, when there is
// none to be had.
int descriptorOf(HANDLE handle, int access);

}  // namespace kv::platform
