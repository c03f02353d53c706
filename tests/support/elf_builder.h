// Builds small ELF executables in memory, for cases no toolchain file shows:
// either class and byte order, odd program headers, files cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kv::test {

struct TestSegment {
  std::uint32_t type = 1;  // PT_LOAD
  std::uint64_t physicalAddress = 0;
  std::vector<std::uint8_t> bytes;        // the file bytes
  std::uint64_t memorySize = 0;           // 0: the number of file bytes
  std::optional<std::uint64_t> offset;    // where the header says the bytes are (default: where they are put)
  std::optional<std::uint64_t> fileSize;  // what the header says their size is (default: bytes.size())
};

struct TestElf {
  bool is64 = false;
  bool bigEndian = false;
  std::vector<TestSegment> segments;
  std::optional<std::uint64_t> programHeaderOffset;  // default: just after the file header
};

std::vector<char> buildElf(const TestElf& elf);

}  // namespace kv::test
