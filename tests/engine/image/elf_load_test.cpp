// The ELF loader through both doors, into the real Java host's buffers.
#include <gtest/gtest.h>

#include "image_host.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/capture.h"
#include "support/elf_builder.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using test::ImageHost;
using test::TempDir;

// Loads ELF files, some from the corpus and some built by the tests, and checks the host's buffer,
// filled range, last error and log afterwards. The loader copies a segment only if it is loadable
// and lies wholly inside the part's address window, then updates the range: segment 0 sets it, a
// later one widens it. Several tests plant TIMEOUT_ERROR before the load, which shows whether the
// load stored a code of its own or left the old one. The last test takes the JNI door, where a
// failure arrives as a Java exception with a message.
struct CorpusElf {
  const char* file;
  const char* reference;  // the flash image of the same build
  const char* part;
};

class CorpusElfLoad : public ImageHost, public testing::WithParamInterface<CorpusElf> {};

// The segments that fit the flash window reproduce the HEX file's image; the
// EEPROM, fuse and lock segments lie outside it and are skipped.
TEST_P(CorpusElfLoad, FillsTheFlashWithTheReferenceImage) {
  usePart(GetParam().part);
  test::setError(TIMEOUT_ERROR);
  ASSERT_EQ(ispParseElfFile(test::corpusFile(GetParam().file).c_str()), 1);
  EXPECT_EQ(ispGetLastError(), TIMEOUT_ERROR);  // no code stored
  const std::vector<std::int32_t> reference = test::corpusBytes(GetParam().reference);
  EXPECT_EQ(addrMin(), 0);
  // The upper end of the range is the last filled address, hence one less than the image's size.
  EXPECT_EQ(addrMax(), static_cast<std::int32_t>(reference.size() - 1));
  EXPECT_EQ(buffer(0, static_cast<std::uint32_t>(reference.size())), reference);
  // The byte just after the image still has its erased value, so the skipped segments did not
  // spill over behind it.
  EXPECT_EQ(buffer(static_cast<std::uint32_t>(reference.size()), 1), std::vector<std::int32_t>{0xFF});
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusElfLoad,
                         testing::Values(CorpusElf{"cortexm/m3_blink.elf", "cortexm/m3_blink.ref.bin", "KVT08M"},
                                         CorpusElf{"risc8/blink_a.elf", "risc8/blink_a.ref.bin", "KVT128"},
                                         CorpusElf{"risc8/big_b.elf", "risc8/big_b.ref.bin", "KVT128"}));

class ElfLoad : public ImageHost {
 protected:
  // The counter gives each file of a test its own name, so a later one does not overwrite an
  // earlier one. The length is passed explicitly because ELF data contains zero bytes, which would
  // end a C string.
  std::string write(const test::TestElf& elf) {
    const std::vector<char> bytes = test::buildElf(elf);
    return dir_.write("t" + std::to_string(files_++) + ".elf", std::string_view(bytes.data(), bytes.size()));
  }
  // Type 1 is PT_LOAD, the ELF type for segments meant to be loaded.
  static test::TestSegment loadable(std::uint64_t address, std::vector<std::uint8_t> bytes) {
    return {1, address, std::move(bytes), 0, {}, {}};
  }
  // Type 4 is PT_NOTE, which the loader passes over. It still takes up an index, so placed first
  // it makes the loadable segment after it number 1 instead of 0.
  static test::TestSegment note() { return {4, 0, {0xEE}, 0, {}, {}}; }

  TempDir dir_;
  int files_ = 0;
};

// Each says why on standard output and stores 22 with the reason, so the JNI
// door never raises with an earlier call's message.
TEST_F(ElfLoad, FilesThatCannotBeReadStore22) {
  struct Case {
    std::string path;
    const char* reason;
  };
  test::TestElf cut;
  cut.segments.push_back(loadable(0x10, {1, 2, 3, 4}));
  cut.segments[0].fileSize = 400;  // past the end of the file
  test::TestElf table;
  table.segments.push_back(loadable(0x10, {1, 2, 3, 4}));
  table.segments.push_back(loadable(0x20, {5}));
  std::vector<char> shortTable = test::buildElf(table);
  // A 32-bit ELF header takes 52 bytes and a program header 32, so 86 bytes keep the first entry
  // whole and only 2 bytes of the second.
  shortTable.resize(52 + 32 + 2);  // the second program header cut short
  const std::vector<Case> cases = {
      {dir_.file("missing.elf"), "No such file or directory"},
      {dir_.write("text.elf", ":00000001FF\n"), "not an ELF file"},
      {write(cut), "a segment's bytes lie past the end of the file"},
      {dir_.write("table.elf", std::string_view(shortTable.data(), shortTable.size())),
       "the program headers are cut short by the end of the file"},
      {write({}), "no program headers, nothing to load"},
  };
  for (const Case& c : cases) {
    test::setError(TIMEOUT_ERROR);
    test::CapturedFd out(1);
    EXPECT_EQ(ispParseElfFile(c.path.c_str()), 0) << c.path;
    const std::string said = out.take();
    // A file without program headers can be opened and is a proper ELF file, so the "Can't open"
    // line is not printed, yet the stored code is the same 22.
    if (std::string_view(c.reason).starts_with("no program")) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said, "Can't open input file \"" + c.path + "\"\n");
    }
    EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE) << c.path;
    EXPECT_EQ(ispGetLastErrorDetail(), c.path + ": " + c.reason);
  }
  // Both the cut segment and the short table's first segment aim at 0x10. The erased value there
  // shows that such files are refused before any byte is stored.
  EXPECT_EQ(buffer(0x10, 1), std::vector<std::int32_t>{0xFF});
}

TEST_F(ElfLoad, NothingThatFitsIsAnAddressFailureAndChangesNothing) {
  usePart("KVTINY");  // 16 bytes at 0x1000
  test::TestElf elf;
  // The bytes would run from 0x100C to 0x1010 while the window ends at 0x100F. A segment is not
  // clipped to the window: four of its five bytes would fit, but none is stored.
  elf.segments.push_back(loadable(0x100C, {1, 2, 3, 4, 5}));  // one byte past the end
  elf.segments.push_back(loadable(0x0FFF, {1, 2}));           // starts below
  // This one starts inside the window but has nothing to copy, so it does not count as a segment
  // that fits.
  elf.segments.push_back({1, 0x1000, {}, 0x10, {}, {}});      // no file bytes
  elf.segments.push_back(note());
  // A recognisable range, checked at the end to show that a failed load leaves it alone.
  setRange(3, 7);
  const std::string path = write(elf);
  EXPECT_EQ(ispParseElfFile(path.c_str()), 0);
  EXPECT_EQ(ispGetLastError(), ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(ispGetLastErrorDetail(), path + ": no segment lies inside the buffer, 0x00001000 to 0x0000100F");
  EXPECT_EQ(buffer(0, 16), std::vector<std::int32_t>(16, 0xFF));
  EXPECT_EQ(addrMin(), 3);
  EXPECT_EQ(addrMax(), 7);
}

TEST_F(ElfLoad, SegmentsThatDoNotFitAreSkippedQuietlyWhenOthersLoad) {
  usePart("KVTINY");
  test::TestElf elf;
  elf.segments.push_back(loadable(0x100C, {1, 2, 3, 4, 5}));
  elf.segments.push_back(loadable(0x1002, {7}));
  test::setError(TIMEOUT_ERROR);
  EXPECT_EQ(ispParseElfFile(write(elf).c_str()), 1);
  EXPECT_EQ(ispGetLastError(), TIMEOUT_ERROR);  // no code stored
  // The buffer is indexed from the start of the window, so address 0x1002 lands at offset 0x1002 -
  // 0x1000 = 2.
  EXPECT_EQ(buffer(0x2, 1), std::vector<std::int32_t>{7});
}

TEST_F(ElfLoad, SegmentZeroSetsTheRangeAndALaterOneMerges) {
  test::TestElf first;
  first.segments.push_back(loadable(0x100, {1, 2, 3, 4}));
  const std::string resets = write(first);
  ASSERT_EQ(ispParseElfFile(resets.c_str()), 1);  // a segment has now been copied
  // Segment 0 must replace this range even though an earlier load has already copied data: the
  // result is 0x100 to 0x103, not the widened 0x10 to 0x103.
  setRange(0x10, 0x20);
  ASSERT_EQ(ispParseElfFile(resets.c_str()), 1);
  EXPECT_EQ(addrMin(), 0x100);
  EXPECT_EQ(addrMax(), 0x103);

  test::TestElf second;
  // With the note as segment 0, the loadable segment is number 1 and merges: the lower end stays
  // at 0x10, below 0x200, and the upper end grows from 0x20 to 0x201.
  second.segments.push_back(note());
  second.segments.push_back(loadable(0x200, {9, 8}));
  setRange(0x10, 0x20);
  ASSERT_EQ(ispParseElfFile(write(second).c_str()), 1);
  EXPECT_EQ(addrMin(), 0x10);
  EXPECT_EQ(addrMax(), 0x201);
  EXPECT_EQ(buffer(0x200, 2), (std::vector<std::int32_t>{9, 8}));
}

TEST_F(ElfLoad, DebugModeLogsTheNameAndEverySegment) {
  restart(true);
  test::TestElf elf;
  elf.segments.push_back(note());
  elf.segments.push_back(loadable(0x100, {1}));
  // Lies far outside the window and is skipped, yet gets its log line like the note does: the log
  // counts the segments met, not those copied.
  elf.segments.push_back(loadable(0x7FFFFFFF, {1}));
  const std::string path = write(elf);
  ASSERT_EQ(ispParseElfFile(path.c_str()), 1);
  // Without debug mode a successful load writes nothing to the log.
  EXPECT_EQ(log(), "");
  session().errorManager->setDebugMode(true);
  ASSERT_EQ(ispParseElfFile(path.c_str()), 1);
  EXPECT_EQ(log(), "\nispParseElfFile\nELF segment 0\nELF segment 1\nELF segment 2\n");
}

TEST_F(ElfLoad, StartsTheProgressAtZero) {
  test::TestElf elf;
  elf.segments.push_back(loadable(0x100, {1}));
  session().taskCompletionPercent = 42.0;
  ASSERT_EQ(ispParseElfFile(write(elf).c_str()), 1);
  // A leftover 42 must be gone, and the load does not raise the figure itself: it still reads 0
  // after success.
  EXPECT_EQ(session().taskCompletionPercent.load(), 0.0);
}

TEST_F(ElfLoad, AJavaFailureStores58AndKeepsWhatWasCopied) {
  test::TestElf elf;
  elf.segments.push_back(loadable(0x100, {1, 2}));
  elf.segments.push_back(loadable(0x200, {3, 4}));
  const std::string path = write(elf);
  // Segment 0 sets the range without asking for the old one, so this getter is first needed when
  // segment 1 is merged.
  test::callVoidWithString(host_, "failDeviceOn", "getBufferAddrMin");
  EXPECT_EQ(ispParseElfFile(path.c_str()), 0);
  EXPECT_EQ(ispGetLastError(), JVM_ERROR);
  EXPECT_EQ(buffer(0x100, 2), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(buffer(0x200, 2), (std::vector<std::int32_t>{3, 4}));  // copied before the range was merged
  // Disarms the getter, so that the second 58 can only come from the failing store.
  test::callVoid(host_, "clearFailures");
  test::callVoidWithString(host_, "failDeviceOn", storeMethod());
  EXPECT_EQ(ispParseElfFile(path.c_str()), 0);
  EXPECT_EQ(ispGetLastError(), JVM_ERROR);
}

TEST_F(ElfLoad, TheJniDoorRaisesWithTheFailuresOwnMessage) {
  test::TestElf elf;
  elf.segments.push_back(loadable(0x100, {0x5A}));
  const auto loaded = callJava2c("parseElfFile", write(elf));
  EXPECT_TRUE(loaded.result);
  EXPECT_EQ(buffer(0x100, 1), std::vector<std::int32_t>{0x5A});

  test::setError(TIMEOUT_ERROR);
  // Catches the loader's message for the refused file, which would otherwise mix with the test's
  // own output.
  test::CapturedFd out(1);
  const auto failed = callJava2c("parseElfFile", "/etc/passwd");
  out.take();
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.thrown, "Cannot open file.");  // not what an earlier call left
  usePart("KVTINY");
  test::TestElf outside;
  // Address 0 lies below this part's window, which starts at 0x1000, so the file is readable but
  // has nothing to load.
  outside.segments.push_back(loadable(0x0, {1}));
  EXPECT_EQ(callJava2c("parseElfFile", write(outside)).thrown, "Address is out of range.");
}

}  // namespace
}  // namespace kv
