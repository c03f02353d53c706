/*
 * Checks that ElfFile returns the program headers of an image with their file bytes, and that it
 * refuses an image whose headers lead outside it. The images come from three places: corpus files
 * loaded by path, images that test::buildElf assembles in memory from a TestElf, and small files
 * written to a temporary directory. headersOf reduces the segments to plain Header values, so the
 * tables can state type, address and size and compare whole lists. The tests of damaged images
 * start from a well-formed description, then override single header fields or cut the finished
 * image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/elf_file.h"
#include "support/elf_builder.h"
#include "support/temp_dir.h"

namespace kv::image {
namespace {

// Holds only the fields the tables compare. The segment's bytes are left out and checked
// separately, since the corpus table would otherwise have to contain the file contents.
struct Header {
  std::uint32_t type;
  std::uint64_t physicalAddress;
  std::uint64_t fileSize;
};

// Keeps the order of the segments, so a comparison also fails when the right headers come back in
// the wrong order.
std::vector<Header> headersOf(const ElfFile& file) {
  std::vector<Header> headers;
  for (const ElfSegment& s : file.segments()) headers.push_back({s.type, s.physicalAddress, s.fileSize});
  return headers;
}

// Comparing vectors of Header in EXPECT_EQ needs this operator. It lives in the same namespace as
// Header so that argument-dependent lookup finds it from inside the library templates.
bool operator==(const Header& a, const Header& b) {
  return a.type == b.type && a.physicalAddress == b.physicalAddress && a.fileSize == b.fileSize;
}
void PrintTo(const Header& h, std::ostream* os) {
  *os << "{" << h.type << ", 0x" << std::hex << h.physicalAddress << ", 0x" << h.fileSize << "}";
}

struct CorpusCase {
  const char* file;
  std::vector<Header> headers;
};

class CorpusElf : public testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusElf, ListsTheProgramHeaders) {
  ASSERT_TRUE(ElfFile::createReader());
  const std::string path = std::string(KV_CORPUS_DIR) + "/" + GetParam().file;
  const auto file = ElfFile::load(path.c_str());
  // Fatal, because file is dereferenced below; the path in the message shows which corpus file
  // could not be loaded.
  ASSERT_TRUE(file) << path;
  EXPECT_EQ(headersOf(*file), GetParam().headers);
  // The table states sizes only, so this ties them to the data: a segment must deliver exactly as
  // many bytes as its header announces.
  for (const ElfSegment& s : file->segments()) EXPECT_EQ(s.bytes.size(), s.fileSize);
}

// Adjacent segments are not merged: in the first file one covers 0x100 bytes from 0x08000000, and
// the next starts right at 0x08000100. A header without file bytes, such as the one at 0x800208,
// is still listed with size 0.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusElf,
    testing::Values(CorpusCase{"cortexm/m3_blink.elf", {{1, 0x08000000, 0x100}, {1, 0x08000100, 4}}},
                    CorpusCase{"risc8/big_b.elf", {{1, 0, 0x16108}, {1, 0x16108, 4}, {1, 0x810000, 4}}},
                    CorpusCase{"risc8/blink_a.elf",
                               {{1, 0, 0x192},
                                {1, 0x192, 8},
                                {1, 0x800208, 0},
                                {1, 0x810000, 0x16},
                                {1, 0x820000, 3},
                                {1, 0x830000, 1}}}));

struct FormCase {
  const char* name;
  bool is64;
  bool bigEndian;
};

class ElfForms : public testing::TestWithParam<FormCase> {};

// Both classes and byte orders give the same segments and bytes.
TEST_P(ElfForms, ReadEveryClassAndByteOrder) {
  ASSERT_TRUE(ElfFile::createReader());
  test::TestElf elf{GetParam().is64, GetParam().bigEndian, {}, {}};
  // The three segments are an ordinary one, one without file bytes and one of type 6. All of them
  // are expected back, because choosing what to load is not done here but in the walk over the
  // segments.
  elf.segments.push_back({1, 0x08000000, {1, 2, 3, 4, 5}, 0, {}, {}});
  elf.segments.push_back({1, 0x20000000, {}, 0x40, {}, {}});
  elf.segments.push_back({6, 0x12345678, {9}, 0, {}, {}});
  std::vector<char> image = test::buildElf(elf);
  const auto file = ElfFile::fromMemory(image);
  ASSERT_TRUE(file);
  EXPECT_EQ(headersOf(*file), (std::vector<Header>{{1, 0x08000000, 5}, {1, 0x20000000, 0}, {6, 0x12345678, 1}}));
  // The bytes are copied into a vector to compare them by value. Matching headers alone would not
  // reveal data taken from a wrong offset.
  EXPECT_EQ(std::vector<std::uint8_t>(file->segments()[0].bytes.begin(), file->segments()[0].bytes.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(file->segments()[1].bytes.empty());
}

// The last argument turns the name field into the test name, so names must be unique and consist
// of letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Table, ElfForms,
                         testing::Values(FormCase{"little32", false, false}, FormCase{"big32", false, true},
                                         FormCase{"little64", true, false}, FormCase{"big64", true, true}),
                         [](const auto& info) { return info.param.name; });

// Cut to 32 bits, this address would become 0x10 and look like a valid low address. It therefore
// has to arrive whole, so that the later window check can reject it.
TEST(ElfForms, KeepsA64BitPhysicalAddressWhole) {
  test::TestElf elf{true, false, {}, {}};
  elf.segments.push_back({1, 0x100000010ULL, {7}, 0, {}, {}});
  std::vector<char> image = test::buildElf(elf);
  const auto file = ElfFile::fromMemory(image);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->segments()[0].physicalAddress, 0x100000010ULL);
}

// cutTo shortens the image after it has been built, so the headers still describe the full length.
struct BadCase {
  const char* name;
  test::TestElf elf;
  std::size_t cutTo;  // 0: keep the whole image
};

// The optional arguments override the offset, the file size and the position of the program header
// table. Left empty, they keep the builder's own values, so each case breaks one thing only.
test::TestElf oneSegment(std::optional<std::uint64_t> offset, std::optional<std::uint64_t> fileSize,
                         std::optional<std::uint64_t> tableAt = {}) {
  test::TestElf elf;
  elf.segments.push_back({1, 0x100, {1, 2, 3, 4}, 0, offset, fileSize});
  elf.programHeaderOffset = tableAt;
  return elf;
}

class BrokenElf : public testing::TestWithParam<BadCase> {};

// Nothing of a file whose program headers point outside it is taken.
TEST_P(BrokenElf, IsRefusedWhole) {
  std::vector<char> image = test::buildElf(GetParam().elf);
  if (GetParam().cutTo != 0) image.resize(GetParam().cutTo);
  EXPECT_FALSE(ElfFile::fromMemory(image));
}

// Size 5 claims one byte more than the four stored. In sizeWraps, 0x50 + 0xFFFFFFF0 is
// 0x100000040, which in 32 bits becomes 0x40 and would pass a naive check of the end. 52 + 32 + 2
// keeps the 32-bit file header, one program header and two more bytes; 30 ends inside the file
// header.
INSTANTIATE_TEST_SUITE_P(Table, BrokenElf,
                         testing::Values(BadCase{"bytesPastTheEnd", oneSegment({}, 5), 0},
                                         BadCase{"offsetPastTheEnd", oneSegment(0x10000, {}), 0},
                                         BadCase{"sizeWraps", oneSegment(0x50, 0xFFFFFFF0), 0},
                                         BadCase{"cutShort", oneSegment({}, {}), 52 + 32 + 2},
                                         BadCase{"tablePastTheEnd", oneSegment({}, {}, 0x1000), 0},
                                         BadCase{"headerOnly", oneSegment({}, {}), 30}),
                         [](const auto& info) { return info.param.name; });

// The offset 0x100000 lies far outside the image, but with no file bytes there is nothing to read
// there. The bounds check must therefore not reject such a segment on its offset alone.
TEST(BrokenElf, AnEmptySegmentMayPointAnywhere) {
  test::TestElf elf;
  elf.segments.push_back({1, 0x100, {}, 0x20, 0x100000, {}});
  std::vector<char> image = test::buildElf(elf);
  EXPECT_TRUE(ElfFile::fromMemory(image));
}

// The cases are a text file, an empty file, a missing one, a directory and a null path. All give
// an empty result, so a caller needs only one check for every kind of failure.
TEST(ElfFileLoad, RefusesWhatIsNotAnElfFile) {
  test::TempDir dir;
  EXPECT_FALSE(ElfFile::load(dir.write("text.elf", ":00000001FF\n").c_str()));
  EXPECT_FALSE(ElfFile::load(dir.write("empty.elf", "").c_str()));
  EXPECT_FALSE(ElfFile::load(dir.file("missing.elf").c_str()));
  EXPECT_FALSE(ElfFile::load(dir.path().c_str()));
  EXPECT_FALSE(ElfFile::load(nullptr));
}

}  // namespace
}  // namespace kv::image
