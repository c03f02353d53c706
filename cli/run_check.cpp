#include "run_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "hardware.h"
#include "kvjniisp.h"
#include "memories.h"
#include "register_codes.h"

namespace kvisp {

void BoundCommand::check() const {
  for (std::size_t a = 0; a < command.arguments.size(); ++a) {
    const std::string& path = values[a];
    if (!command.arguments[a].inputFile || path.empty() || ::access(path.c_str(), R_OK) == 0) continue;
    const int error = errno;
    std::fprintf(stderr, "kvisp: loading %s failed: %s\nkvisp: %s: %s\n", path.c_str(),
                 ispGetErrorMssgFromIdx(kCannotOpenFile), path.c_str(), std::strerror(error));
    throw Exit{kFileError};
  }
}

void checkRun(const Options& options, const std::vector<BoundCommand>& operations) {
  if (options.part.empty()) {
    usageError(ispGetErrorMssgFromIdx(kDeviceSwitchMissing), "name the part with -d (see --list-devices)");
  }
  if (operations.empty()) usageError(ispGetErrorMssgFromIdx(kNoOperation), "give one or more operations; see --help");
  const Hardware* hardware = findHardware(options.hardware);
  if (hardware == nullptr) {
    usageError("unknown hardware \"" + options.hardware + "\"", "kvisp knows " + hardwareNames());
  }
  hardware->check(options);
  if (!memoryIndex(options.memory)) {
    usageError("unknown memory \"" + options.memory + "\"", "kvisp knows " + memoryNames());
  }
  for (const auto& operation : operations) operation.check();
}

}  // namespace kvisp
