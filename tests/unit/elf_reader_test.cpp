// The engine's own ELF reader (the Windows build's) against the libelf
// adapter: what one takes the other takes, with the same segments over the
// same bytes, and what one refuses the other refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/elf_file.h"
#include "image/elf_reader.h"
#include "support/elf_builder.h"

namespace kv::image {
namespace {

struct Seen {
  std::uint32_t type;
  std::uint64_t physicalAddress;
  std::uint64_t fileSize;
  std::ptrdiff_t offset;  // of the bytes in the file; -1 when there are none
  friend bool operator==(const Seen&, const Seen&) = default;
};

struct Outcome {
  bool taken = false;
  std::vector<Seen> segments;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << (outcome.taken ? "taken:" : "refused");
  for (const Seen& s : outcome.segments) {
    *os << " {" << s.type << ", 0x" << std::hex << s.physicalAddress << ", 0x" << s.fileSize << ", @" << std::dec
        << s.offset << "}";
  }
}

Outcome outcomeOf(std::span<const ElfSegment> segments, const char* file) {
  Outcome outcome{true, {}};
  for (const ElfSegment& s : segments) {
    const std::ptrdiff_t offset = s.bytes.empty() ? -1 : reinterpret_cast<const char*>(s.bytes.data()) - file;
    outcome.segments.push_back({s.type, s.physicalAddress, s.fileSize, offset});
  }
  return outcome;
}

Outcome throughLibelf(std::vector<char> image) {
  const auto file = ElfFile::fromMemory(image);
  return file ? outcomeOf(file->segments(), image.data()) : Outcome{};
}

struct OwnOutcome {
  Outcome outcome;
  std::string why;
};

OwnOutcome throughOwnReader(const std::vector<char>& image) {
  OwnOutcome own;
  const auto segments = readElfSegments({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}, &own.why);
  if (segments) own.outcome = outcomeOf(*segments, image.data());
  return own;
}

// Both readers on one image. A table counted through the first section
// header is the own reader's one refusal of its own.
void expectAgreement(const std::vector<char>& image, const std::string& what) {
  const OwnOutcome own = throughOwnReader(image);
  if (!own.outcome.taken && own.why == "too many program headers") return;
  EXPECT_EQ(own.outcome, throughLibelf(image)) << what;
}

std::vector<char> corpusFile(const char* name) {
  std::ifstream in(std::string(KV_CORPUS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kCorpus[] = {"cortexm/m3_blink.elf", "risc8/big_b.elf", "risc8/blink_a.elf"};

TEST(OwnElfReader, ReadsTheCorpusAsLibelfDoes) {
  ASSERT_TRUE(ElfFile::createReader());
  for (const char* name : kCorpus) {
    const std::vector<char> image = corpusFile(name);
    ASSERT_FALSE(image.empty()) << name;
    const OwnOutcome own = throughOwnReader(image);
    EXPECT_TRUE(own.outcome.taken) << name << ": " << own.why;
    EXPECT_FALSE(own.outcome.segments.empty()) << name;
    EXPECT_EQ(own.outcome, throughLibelf(image)) << name;
  }
}

// Every length of a file cut short: in the file header, in the table, in a
// segment's bytes.
TEST(OwnElfReader, AgreesOnEveryCutOfAFile) {
  ASSERT_TRUE(ElfFile::createReader());
  const std::vector<char> whole = corpusFile("risc8/blink_a.elf");
  ASSERT_FALSE(whole.empty());
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    expectAgreement({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)},
                    "cut to " + std::to_string(size));
  }
}

std::vector<char> builtElf(bool is64, bool bigEndian) {
  test::TestElf elf{is64, bigEndian, {}, {}};
  elf.segments.push_back({1, 0x08000000, {1, 2, 3, 4, 5}, 0, {}, {}});
  elf.segments.push_back({1, 0x20000000, {}, 0x40, {}, {}});
  elf.segments.push_back({6, 0x12345678, {9}, 0, {}, {}});
  return test::buildElf(elf);
}

// Each byte of the file header and the program headers changed in turn:
// cleared, set, and with its lowest and highest bit flipped, which makes
// classes, byte orders, counts, offsets and sizes that wrap.
TEST(OwnElfReader, AgreesWhateverAHeaderByteSays) {
  ASSERT_TRUE(ElfFile::createReader());
  const struct {
    const char* name;
    std::vector<char> image;
    std::size_t headersEnd;
  } files[] = {
      {"little32", builtElf(false, false), 52 + 3 * 32},
      {"big32", builtElf(false, true), 52 + 3 * 32},
      {"little64", builtElf(true, false), 64 + 3 * 56},
      {"big64", builtElf(true, true), 64 + 3 * 56},
      {"risc8/blink_a.elf", corpusFile("risc8/blink_a.elf"), 52 + 6 * 32},
  };
  for (const auto& file : files) {
    ASSERT_GE(file.image.size(), file.headersEnd) << file.name;
    for (std::size_t at = 0; at < file.headersEnd; ++at) {
      const auto byte = static_cast<unsigned char>(file.image[at]);
      for (const unsigned value : {0x00U, 0xFFU, byte ^ 0x01U, byte ^ 0x80U}) {
        std::vector<char> image = file.image;
        image[at] = static_cast<char>(value);
        expectAgreement(image, std::string(file.name) + ": byte " + std::to_string(at) + " = " + std::to_string(value));
      }
    }
  }
}

TEST(OwnElfReader, RefusesATableCountedThroughASectionHeader) {
  std::vector<char> image = builtElf(false, false);
  image[44] = '\xFF';  // e_phnum = PN_XNUM
  image[45] = '\xFF';
  const OwnOutcome own = throughOwnReader(image);
  EXPECT_FALSE(own.outcome.taken);
  EXPECT_EQ(own.why, "too many program headers");
}

}  // namespace
}  // namespace kv::image
