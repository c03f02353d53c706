// ElfFile over the engine's own reader, for the build without libelf: the
// file is read whole, and the segments view its bytes.
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "image/elf_file.h"
#include "image/elf_reader.h"
#include "image/unique_fd.h"
#include "platform/file.h"

namespace kv::image {

struct ElfFile::Source {
  std::vector<std::uint8_t> owned;      // the file's bytes, when it was read here
  std::span<const std::uint8_t> bytes;  // what the segments view
};

void ElfFile::SourceEnd::operator()(Source* source) const { delete source; }

ElfFile::ElfFile(std::unique_ptr<Source, SourceEnd> source) : source_(std::move(source)) {}
ElfFile::ElfFile(ElfFile&&) noexcept = default;
ElfFile& ElfFile::operator=(ElfFile&&) noexcept = default;
ElfFile::~ElfFile() = default;

bool ElfFile::createReader() { return true; }

namespace {

std::nullopt_t refused(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

// The whole file; false with errno set. The descriptor is a file's, never a
// device's (openFile sees to that), so reading ends.
bool readWhole(int fd, std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kChunk = 1 << 16;
  std::size_t used = 0;
  for (;;) {
    if (bytes.size() - used < kChunk) {
      if (bytes.size() > std::numeric_limits<std::size_t>::max() / 2 - kChunk) {
        errno = EFBIG;
        return false;
      }
      bytes.resize(bytes.size() * 2 + kChunk);
    }
    const auto n = ::read(fd, bytes.data() + used, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return true;
}

}  // namespace

std::optional<ElfFile> ElfFile::load(const char* path, std::string* why) {
  if (path == nullptr) return refused(why, "no path");
  UniqueFd fd(platform::openFile(path, platform::FileAccess::read));
  if (!fd) return refused(why, std::strerror(errno));
  std::unique_ptr<Source, SourceEnd> source(new Source);
  try {
    if (!readWhole(fd.get(), source->owned)) return refused(why, std::strerror(errno));
  } catch (const std::bad_alloc&) {
    return refused(why, "the file is too large to read into memory");
  }
  source->bytes = source->owned;
  return read(std::move(source), why);
}

std::optional<ElfFile> ElfFile::fromMemory(std::span<char> image, std::string* why) {
  std::unique_ptr<Source, SourceEnd> source(new Source);
  source->bytes = {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
  return read(std::move(source), why);
}

std::optional<ElfFile> ElfFile::read(std::unique_ptr<Source, SourceEnd> source, std::string* why) {
  auto segments = readElfSegments(source->bytes, why);
  if (!segments) return std::nullopt;
  ElfFile file(std::move(source));
  file.segments_ = std::move(*segments);
  return file;
}

}  // namespace kv::image
