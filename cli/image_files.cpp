#include "image_files.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "failure.h"
#include "file_formats.h"
#include "kvjniisp.h"
#include "numbers.h"

namespace kvisp {

namespace {

std::optional<std::uint32_t> resultOffset() {
  const char* text = ispGetLastResult();
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  if (end == text || *end != '\0') return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string fileName(const std::string& path) { return path == "-" ? "standard input" : path; }

AddressRange loadFile(Session& s, const std::string& path) {
  s.selectImage();
  // Once a run: standard input can be read only once.
  auto& input = s.inputImages[path];
  if (!input) input = std::make_unique<InputImage>(s.options(), path);
  const char* file = input->enginePath().c_str();
  const int ok = input->isElf() ? ispParseElfFile(file) : ispParseHexFile(file);
  if (ok != 1) stepFailed("loading " + fileName(path), kFileError);
  std::optional<std::uint32_t> low;
  std::optional<std::uint32_t> high;
  if (ispGetBufferAddrLo() == 1) low = resultOffset();
  if (ispGetBufferAddrHi() == 1) high = resultOffset();
  if (!low || !high || *low > *high) stepFailed("reading the range " + fileName(path) + " fills", kFileError);
  return {*low, *high};
}

void checkInputFiles(Session& s, const std::vector<BoundCommand>& operations) {
  bool loaded = false;
  for (const auto& operation : operations) {
    for (std::size_t a = 0; a < operation.command.arguments.size(); ++a) {
      const std::string& path = operation.values[a];
      if (!operation.command.arguments[a].inputFile || path.empty()) continue;
      const auto since = std::chrono::steady_clock::now();
      loadFile(s, path);
      loaded = true;
      s.stepDone("load", since, fileName(path));
    }
  }
  // The operations load their files again into an image as a run without
  // this look would find it.
  if (loaded && ispFillBufferAddrRange(0, s.target().memory.size - 1, "FF") != 1) {
    stepFailed("clearing the image", kFailure);
  }
}

}  // namespace kvisp
