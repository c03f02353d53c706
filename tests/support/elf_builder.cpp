/*
 * Serialises a TestElf in one forward pass: the file header, a program header per segment, then
 * the segments' bytes in the same order. The offsets follow from the fixed header sizes of the
 * class, so nothing is patched afterwards, and Writer lays out the numeric fields in the chosen
 * byte order. The optional overrides change what the headers claim, not where the bytes land.
 */
#include "support/elf_builder.h"

#include <utility>

namespace kv::test {

namespace {

class Writer {
 public:
  explicit Writer(bool bigEndian) : bigEndian_(bigEndian) {}
  void put(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      // For size 4 the shifts run 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in
      // little-endian; value bits beyond size bytes are dropped.
      const int shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
      bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  }
  void putBytes(const std::vector<std::uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  std::vector<char> take() { return std::move(bytes_); }

 private:
  bool bigEndian_;
  std::vector<char> bytes_;
};

}  // namespace

std::vector<char> buildElf(const TestElf& elf) {
  const int word = elf.is64 ? 8 : 4;
  const std::uint64_t headerSize = elf.is64 ? 64 : 52;
  const std::uint64_t entrySize = elf.is64 ? 56 : 32;
  const std::uint64_t tableAt = elf.programHeaderOffset.value_or(headerSize);
  // Two segments in a 32-bit file put the first data byte at 52 + 2 * 32 = 116.
  std::uint64_t dataAt = headerSize + entrySize * elf.segments.size();

  Writer out(elf.bigEndian);
  out.put(0x7F, 1);
  out.put('E', 1);
  out.put('L', 1);
  out.put('F', 1);
  out.put(elf.is64 ? 2 : 1, 1);       // class
  out.put(elf.bigEndian ? 2 : 1, 1);  // data encoding
  out.put(1, 1);                      // version
  for (int i = 7; i < 16; ++i) out.put(0, 1);
  out.put(2, 2);                   // ET_EXEC
  out.put(elf.is64 ? 62 : 40, 2);  // a machine; the loader does not look
  out.put(1, 4);                   // version
  out.put(0, word);                // entry
  out.put(tableAt, word);          // program header table
  out.put(0, word);                // no section headers
  out.put(0, 4);                   // flags
  out.put(headerSize, 2);
  out.put(entrySize, 2);
  out.put(elf.segments.size(), 2);
  out.put(elf.is64 ? 64 : 40, 2);  // section header entry size
  out.put(0, 2);
  out.put(0, 2);

  for (const TestSegment& s : elf.segments) {
    const std::uint64_t offset = s.offset.value_or(dataAt);
    const std::uint64_t fileSize = s.fileSize.value_or(s.bytes.size());
    const std::uint64_t memorySize = s.memorySize != 0 ? s.memorySize : s.bytes.size();
    // Advances by the bytes really stored, not by the claimed fileSize, so an override in one
    // segment leaves the default offsets of later ones correct.
    dataAt += s.bytes.size();
    out.put(s.type, 4);
    // The flags come second in the 64-bit program header but next to last in the 32-bit one, hence
    // two separate sequences.
    if (elf.is64) {
      out.put(5, 4);  // flags
      out.put(offset, 8);
      out.put(s.physicalAddress, 8);  // virtual
      out.put(s.physicalAddress, 8);
      out.put(fileSize, 8);
      out.put(memorySize, 8);
      out.put(1, 8);
    } else {
      out.put(offset, 4);
      out.put(s.physicalAddress, 4);
      out.put(s.physicalAddress, 4);
      out.put(fileSize, 4);
      out.put(memorySize, 4);
      out.put(5, 4);
      out.put(1, 4);
    }
  }
  for (const TestSegment& s : elf.segments) out.putBytes(s.bytes);
  return out.take();
}

}  // namespace kv::test
