#include "platform/replacement.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/temporary_file.h"
#include "platform/win32/file_system.h"

namespace kv::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The directory part of a path with its separator; empty for a bare name.
std::string directoryPart(const std::string& path) {
  const std::size_t end = path.find_last_of("/\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// What an existing target asks for: 0 when it may be replaced, -1 when it is
// to be written in place, else the errno value that refuses it.
int existingTarget(const std::string& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  // As the system refuses to write it or move over it, for any user.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  // Opened for writing as a check only, as opening it to write would be.
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return errnoOf(GetLastError());
  BY_HANDLE_FILE_INFORMATION information{};
  const bool severalNames = GetFileInformationByHandle(handle, &information) != 0 && information.nNumberOfLinks > 1;
  const bool diskFile = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  // A move over a link or a junction would replace the link, not what it names.
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return severalNames || !diskFile || link ? -1 : 0;
}

int createNew(const std::string& name) {
  HANDLE handle =
      CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoOf(GetLastError());
    return -1;
  }
  return descriptorOf(handle, _O_WRONLY);
}

}  // namespace

Replacement beginReplacement(std::string_view target) {
  Replacement replacement;
  replacement.target = target;
  const std::string& path = replacement.target;
  if (path.empty()) {
    replacement.error = ENOENT;
    return replacement;
  }
  // A device is written in place, which openFile refuses.
  int existing = -1;
  if (!namesDevice(path)) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    existing = attributes == INVALID_FILE_ATTRIBUTES ? 0 : existingTarget(path, attributes);
  }
  if (existing > 0) {
    replacement.error = existing;
    return replacement;
  }
  if (existing < 0) {
    replacement.fd = openFile(path.c_str(), FileAccess::replace);
    if (replacement.fd < 0) replacement.error = errno;
    return replacement;
  }
  const std::string name = path.substr(directoryPart(path).size());
  replacement.fd = createTemporaryFile(directoryPart(path) + "." + name + ".", createNew, replacement.temporary);
  if (replacement.fd < 0) replacement.error = errno;
  return replacement;
}

bool completeReplacement(const Replacement& replacement) {
  if (replacement.temporary.empty()) return true;
  if (MoveFileExA(replacement.temporary.c_str(), replacement.target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  errno = errnoOf(GetLastError());
  return false;
}

void abandonReplacement(const Replacement& replacement) {
  if (!replacement.temporary.empty()) DeleteFileA(replacement.temporary.c_str());
}

}  // namespace kv::platform
