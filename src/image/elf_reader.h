// The program headers of an ELF file held in memory, read by the engine
// itself where no ELF library is at hand (the Windows build). Every field is
// read through a bounds check: nothing a file says reaches past its bytes.
// It takes and refuses what the libelf adapter does, except a table counted
// through the first section header (e_phnum 0xFFFF), which it refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/elf_file.h"

namespace kv::image {

// The segments, their bytes viewing `file`; nullopt when the bytes are no
// ELF file, or a program header, the table or a segment's bytes lie outside
// them, with `why` (when given) saying which in a few words.
std::optional<std::vector<ElfSegment>> readElfSegments(std::span<const std::uint8_t> file, std::string* why = nullptr);

}  // namespace kv::image
