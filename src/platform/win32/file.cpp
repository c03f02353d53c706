/*
 * Opens files through CreateFileA, so that sharing is chosen here, yet hands back a C library
 * descriptor. openFile turns away device names by their text, opens the path, checks that the
 * handle is a disk file, and only then passes it to descriptorOf, which takes charge of closing
 * it. System error codes become errno values through errnoOf.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string_view>

#include "platform/win32/file_system.h"

namespace kv::platform {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The system's reserved device names (CON, AUX, COM1, ...) name a device in
// every directory and with any extension; reading one waits for its input.
bool namesReservedDevice(std::string_view path) {
  // A colon also ends the directory part, so C:nul is tested as nul.
  const auto slash = path.find_last_of("/\\:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cut at the first dot, not the last: logs\aux.tar.gz is tested as aux.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const std::string_view reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalNoCase(name, reserved)) return true;
  }
  // COM1 to COM9, LPT1 to LPT9.
  if (name.size() != 4 || name[3] < '1' || name[3] > '9') return false;
  return equalNoCase(name.substr(0, 3), "COM") || equalNoCase(name.substr(0, 3), "LPT");
}

}  // namespace

bool namesDevice(std::string_view path) {
  return path.starts_with("\\\\.\\") || path.starts_with("//./") || path.starts_with("\\\\?\\") ||
         namesReservedDevice(path);
}

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EINVAL;
  }
}

int descriptorOf(HANDLE handle, int access) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

int openFile(const char* path, FileAccess access) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (namesDevice(path)) {
    errno = ENXIO;
    return -1;
  }
  // Any access other than read uses CREATE_ALWAYS, which empties an existing file at once, before
  // the caller has written anything.
  const bool reading = access == FileAccess::read;
  // Others may go on reading and writing the file; not inherited by children.
  HANDLE handle =
      CreateFileA(path, reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Read before GetFileAttributesA, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path);
    // CreateFileA reports a directory as access denied, which errnoOf would turn into EACCES; the
    // attributes tell it apart.
    const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    errno = directory ? EISDIR : errnoOf(error);
    return -1;
  }
  // A pipe or a character device behind a name of the file system is no file.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    errno = ENXIO;
    return -1;
  }
  return descriptorOf(handle, reading ? _O_RDONLY : _O_WRONLY);
}

}  // namespace kv::platform
