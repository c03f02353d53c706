#include "image_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "failure.h"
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

bool isElf(const Options& options, const std::string& path) {
  if (!options.format.empty()) return options.format == "elf";
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".elf";
}

AddressRange loadFile(Session& s, const std::string& path) {
  s.selectImage();
  const int ok = isElf(s.options(), path) ? ispParseElfFile(path.c_str()) : ispParseHexFile(path.c_str());
  if (ok != 1) stepFailed("loading " + path, kFileError);
  std::optional<std::uint32_t> low;
  std::optional<std::uint32_t> high;
  if (ispGetBufferAddrLo() == 1) low = resultOffset();
  if (ispGetBufferAddrHi() == 1) high = resultOffset();
  if (!low || !high || *low > *high) stepFailed("reading the range " + path + " fills", kFileError);
  return {*low, *high};
}

void checkInputFiles(Session& s, const std::vector<BoundCommand>& operations) {
  bool loaded = false;
  for (const auto& operation : operations) {
    for (std::size_t a = 0; a < operation.command.arguments.size(); ++a) {
      const std::string& path = operation.values[a];
      if (!operation.command.arguments[a].inputFile || path.empty()) continue;
      const auto since = std::chrono::steady_clock::now();
      const AddressRange range = loadFile(s, path);
      loaded = true;
      s.stepDone("load", since,
                 hexText(range.low) + " to " + hexText(range.high) + " of " + s.target().memory.name + " from " + path);
    }
  }
  // The operations load their files again into an image as a run without
  // this look would find it.
  if (loaded && ispFillBufferAddrRange(0, s.target().memory.size - 1, "FF") != 1) {
    stepFailed("clearing the image", kFailure);
  }
}

}  // namespace kvisp
