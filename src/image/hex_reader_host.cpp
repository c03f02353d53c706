// The Intel HEX reader's Java edge: the host's Device gives the window and
// takes every byte; the load loop itself is hex_reader.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "frame/failure.h"
#include "frame/hex_text.h"
#include "frame/log.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/hex_reader.h"
#include "image/image_files.h"
#include "image/unique_fd.h"
#include "platform/file.h"

namespace kv::image {

namespace {

// Besides choosing the return value, this decides the thread's state: parseHexFile detaches after
// loaded and javaFailed, while failed leaves the thread attached.
enum class Outcome { loaded, failed, javaFailed };

// The file, or nothing with the reason in the register.
UniqueFd openForReading(const Context& ctx, const char* path) {
  UniqueFd fd(platform::openFile(path, platform::FileAccess::read));
  int error = fd ? 0 : errno;
  struct stat status {};
  if (fd && ::fstat(fd.get(), &status) != 0) {
    error = errno;
  } else if (fd && S_ISDIR(status.st_mode)) {
    // POSIX lets a directory be opened for reading and fails only the later read, so it is turned
    // away here with a reason that fits.
    error = EISDIR;
  }
  if (error == 0) return fd;
  ctx.report.setError(CANNOT_OPEN_FILE, systemReason(path, error));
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
      // parseHexRecord reports a bad checksum only for lines of three or more characters, so this
      // cannot wrap. For :00000001FE, at is 9, the stated checksum is FE and the bytes 00000001
      // give FF.
      const std::size_t at = line.size() - 2;
      return detail + "checksum " + std::string(line.substr(at)) + ", the record's bytes give " +
             recordChecksum(line.substr(1, at - 1));
    }
    case ADDRESS_OUT_OF_RANGE:
      // The upper bound is inclusive: base 0x08000000 with size 0x1000 prints as 0x08000000 to
      // 0x08000FFF.
      return detail + "address " + hex8(result.outsideAddress) + " lies outside the buffer, " + hex8(window.base) +
             " to " + hex8(window.base + window.size - 1);
    default:
      return detail;
  }
}

Outcome load(const Context& ctx, JNIEnv* env, const char* path) {
  const host::Drev drev = ctx.java.drev(env);
  const host::Device device = drev.device();
  const auto size = static_cast<std::uint32_t>(device.bufferSize());
  const HexWindow window{.base = device.base32(), .size = size};
  ctx.report.setError(PASS);
  UniqueFd file = openForReading(ctx, path);
  if (!file) return Outcome::failed;
  HexLineReader lines(file.get());
  DeviceBytes bytes(device);
  const HexLoad result = loadHexRecords(lines, window, bytes);
  if (result.status != PASS) {
    ctx.report.setError(result.status, failureDetail(path, result, lines.line(), window));
    return Outcome::failed;
  }
  file.reset();
  // The device takes offsets, not absolute addresses: lowest 0x08000100 over base 0x08000000 is
  // sent as 0x100. A failed load returns before this point, so it sends no bounds and no code
  // size.
  device.setBufferAddrMin(static_cast<std::int32_t>(result.lowest - window.base));
  device.setBufferAddrMax(static_cast<std::int32_t>(result.highest - window.base));
  drev.setHexFileCodeSize(result.codeSize);
  return Outcome::loaded;
}

}  // namespace

int parseHexFile(const Context& ctx, const char* path) {
  // A null path becomes an empty one, since failureDetail builds a std::string from it and that
  // needs a real text.
  if (path == nullptr) path = "";
  Outcome outcome = Outcome::failed;
  try {
    ctx.report.logBanner(bannerText("ispParseHexFile", {path}));
    if (!ctx.java.hasVm()) return 0;
    JNIEnv* env = ctx.java.callJava();
    if (env == nullptr) return 0;
    outcome = load(ctx, env, path);
  } catch (const Failure& failure) {
    // Only a Java failure becomes a return of 0; a Failure with another code goes on to the caller
    // and skips the detach below.
    if (failure.code != JVM_ERROR) throw;
    outcome = Outcome::javaFailed;
  }
  // Every local reference of the load is gone by now.
  if (outcome != Outcome::failed) ctx.java.detachJava();
  return outcome == Outcome::loaded ? 1 : 0;
}

}  // namespace kv::image
