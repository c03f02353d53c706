// The Intel HEX reader's Java edge: the host's Device gives the window and
// takes every byte; the load loop itself is hex_reader.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "frame/hex_text.h"
#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/hex_reader.h"
#include "image/image_files.h"
#include "image/unique_fd.h"
#include "platform/file.h"

namespace kv::image {

namespace {

enum class Outcome { loaded, failed, javaFailed };

// The file, or nothing with the reason in the register.
UniqueFd openForReading(const char* path) {
  UniqueFd fd(platform::openFile(path, platform::FileAccess::read));
  int error = fd ? 0 : errno;
  struct stat status {};
  if (fd && ::fstat(fd.get(), &status) != 0) {
    error = errno;
  } else if (fd && S_ISDIR(status.st_mode)) {
    error = EISDIR;
  }
  if (error == 0) return fd;
  setError(CANNOT_OPEN_FILE, systemReason(path, error));
  return {};
}

std::string hex8(std::uint32_t value) { return "0x" + hexN(value, 8); }

// Where and why a load failed: the file and line, and what the line holds.
std::string failureDetail(const char* path, const HexLoad& result, std::string_view line, HexWindow window) {
  std::string detail = std::string(path) + ", line " + std::to_string(result.lines) + ": ";
  switch (result.status) {
    case HEX_SYNTAX_ERROR:
      if (result.textEnded) return detail + "the file ends without an end-of-file record";
      if (line.empty()) return detail + "an empty line where a record should be";
      if (line[0] != ':') return detail + "'" + std::string(1, line[0]) + "' where a record's ':' should be";
      return detail + "the record is too short for its fields";
    case HEX_CHECKSUM_ERROR: {
      const std::size_t at = line.size() - 2;
      return detail + "checksum " + std::string(line.substr(at)) + ", the record's bytes give " +
             recordChecksum(line.substr(1, at - 1));
    }
    case ADDRESS_OUT_OF_RANGE:
      return detail + "address " + hex8(result.outsideAddress) + " lies outside the buffer, " + hex8(window.base) +
             " to " + hex8(window.base + window.size - 1);
    default:
      return detail;
  }
}

Outcome load(JNIEnv* env, const char* path) {
  const host::Drev drev(env);
  const host::Device device = drev.device();
  const auto size = static_cast<std::uint32_t>(device.bufferSize());
  const HexWindow window{.base = device.base32(), .size = size};
  setError(PASS);
  UniqueFd file = openForReading(path);
  if (!file) return Outcome::failed;
  HexLineReader lines(file.get());
  DeviceBytes bytes(device);
  const HexLoad result = loadHexRecords(lines, window, bytes);
  if (result.status != PASS) {
    setError(result.status, failureDetail(path, result, lines.line(), window));
    return Outcome::failed;
  }
  file.reset();
  device.setBufferAddrMin(static_cast<std::int32_t>(result.lowest - window.base));
  device.setBufferAddrMax(static_cast<std::int32_t>(result.highest - window.base));
  drev.setHexFileCodeSize(result.codeSize);
  return Outcome::loaded;
}

}  // namespace

int parseHexFile(const char* path) {
  if (path == nullptr) path = "";
  Outcome outcome = Outcome::failed;
  try {
    logBanner(bannerText("ispParseHexFile", {path}));
    if (session().javaVm == nullptr) return 0;
    JNIEnv* env = callJava();
    if (env == nullptr) return 0;
    outcome = load(env, path);
  } catch (STATUS code) {
    if (code != JVM_ERROR) throw;
    outcome = Outcome::javaFailed;
  }
  // Every local reference of the load is gone by now.
  if (outcome != Outcome::failed) detachJava();
  return outcome == Outcome::loaded ? 1 : 0;
}

}  // namespace kv::image
