// The Intel HEX reader's Java edge: the host's Device gives the window and
// takes every byte; the load loop itself is hex_reader.
#include <fcntl.h>
#include <sys/stat.h>

#include "frame/java.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"
#include "image/device_bytes.h"
#include "image/hex_reader.h"
#include "image/image_files.h"
#include "image/unique_fd.h"

namespace kv::image {

namespace {

// javaFailed is kept apart from failed because parseHexFile detaches from Java after it, as after
// a good load, but not after failed; both make it return 0.
enum class Outcome { loaded, failed, javaFailed };

UniqueFd openForReading(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // Opening a directory read-only succeeds, so fstat is needed to turn it down; the caller then
  // sees the same empty handle as after a failed open.
  if (fd && (::fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode))) fd.reset();
  return fd;
}

Outcome load(JNIEnv* env, const char* path) {
  const host::Drev drev(env);
  const host::Device device = drev.device();
  const auto size = static_cast<std::uint32_t>(device.bufferSize());
  const HexWindow window{.base = device.base32(), .size = size};
  // Set before the open, so that an earlier call's error does not outlast a good load.
  setError(PASS);
  UniqueFd file = openForReading(path);
  if (!file) {
    setError(CANNOT_OPEN_FILE);
    return Outcome::failed;
  }
  HexLineReader lines(file.get());
  DeviceBytes bytes(device);
  const HexLoad result = loadHexRecords(lines, window, bytes);
  if (result.status != PASS) {
    setError(result.status);
    return Outcome::failed;
  }
  file.reset();
  // A failed load has returned by now, leaving the host's range as it was although bytes already
  // put remain. Absolute addresses become buffer offsets: lowest 0x08000010 with base 0x08000000
  // gives 0x10.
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
    // Other codes go on to the caller and skip the detach below.
    if (code != JVM_ERROR) throw;
    outcome = Outcome::javaFailed;
  }
  // Every local reference of the load is gone by now.
  if (outcome != Outcome::failed) detachJava();
  return outcome == Outcome::loaded ? 1 : 0;
}

}  // namespace kv::image
