#include "image_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "engine_result.h"
#include "failure.h"
#include "file_formats.h"
#include "kvjniisp.h"
#include "numbers.h"

namespace kvisp {

std::string fileName(const std::string& path) { return path == "-" ? "standard input" : path; }

Range loadFile(Session& s, const std::string& path) {
  s.selectImage();
  // Once a run: standard input can be read only once.
  auto& input = s.inputImages[path];
  if (!input) input = std::make_unique<InputImage>(s.options(), path);
  const char* file = input->enginePath().c_str();
  const int ok = input->isElf() ? ispParseElfFile(file) : ispParseHexFile(file);
  if (ok != 1) stepFailed(Step::load, "loading " + fileName(path));
  std::optional<std::uint32_t> low;
  std::optional<std::uint32_t> high;
  if (ispGetBufferAddrLo() == 1) low = resultNumber(16);
  if (ispGetBufferAddrHi() == 1) high = resultNumber(16);
  // Nothing to program or compare: the reader's bounds of no record at all
  // lie outside the memory, and the image would pass for the whole of it.
  if (!low || !high || *low > *high || *high >= s.target().memory.size) {
    std::fprintf(stderr, "kvisp: %s holds no data\n", fileName(path).c_str());
    throw Exit{kFileError};
  }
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
    stepFailed(Step::fill, "clearing the image");
  }
}

}  // namespace kvisp
