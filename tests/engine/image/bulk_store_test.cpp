// The loaders both ways: into a host whose Device calls setBufferData once per
// byte, and into one that offers the bulk store setBufferBlock. The same file
// must leave the same image, range, code size, result and code either way,
// failing files and failing hosts included; the call counts show which way
// the bytes went.
#include <gtest/gtest.h>

#include <random>

#include "frame/hex_text.h"
#include "image/hex_record.h"
#include "image_host.h"
#include "kvjniisp.h"
#include "support/capture.h"
#include "support/elf_builder.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using test::ImageHost;

enum class Loader { hex, elf };

// What a load leaves behind, as the host sees it.
struct Effects {
  int result = 0;
  int code = 0;
  std::vector<std::int32_t> image;
  std::int32_t min = 0;
  std::int32_t max = 0;
  int codeSize = 0;
  friend bool operator==(const Effects&, const Effects&) = default;
};

std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() & 0xFFU);
  return bytes;
}

// Data records of up to 16 bytes from `address` on (16-bit addresses, page 0).
std::string hexRecords(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t done = 0; done < bytes.size(); done += 16) {
    const std::size_t n = std::min<std::size_t>(16, bytes.size() - done);
    const std::vector<std::int32_t> record(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(done + n));
    image::appendDataRecord(text, static_cast<std::uint16_t>(address + done), record);
    text += "\r\n";
  }
  return text;
}

// A record line with any data characters, its checksum computed as the reader does.
std::string rawRecord(const std::string& fields) { return ":" + fields + recordChecksum(fields) + "\n"; }

constexpr const char* kEnd = ":00000001FF\n";

class BulkStore : public ImageHost {
 protected:
  // Loads the file into a fresh session whose host offers the bulk store or
  // not; `failStores` makes the store that way uses fail.
  Effects load(Loader loader, const std::string& path, const std::string& part, bool blocks, bool failStores = false) {
    restart(false, blocks);
    usePart(part);
    setRange(3, 7);
    if (failStores) test::callVoidWithString(host_, "failDeviceOn", blocks ? "setBufferBlock" : "setBufferData");
    Effects effects;
    {
      test::CapturedFd out(1);  // the ELF loader's messages
      effects.result = loader == Loader::hex ? ispParseHexFile(path.c_str()) : ispParseElfFile(path.c_str());
      out.take();
    }
    effects.code = ispGetLastError();
    test::callVoid(host_, "clearFailures");
    effects.min = addrMin();
    effects.max = addrMax();
    effects.codeSize = codeSize();
    effects.image = buffer(0, bufferSize());
    calls_ = storeCalls();
    return effects;
  }

  std::uint32_t bufferSize() const {
    JNIEnv* e = test::env();
    jclass cls = e->GetObjectClass(host_);
    jobject device = e->CallObjectMethod(host_, e->GetMethodID(cls, "getDevice", "()Lcom/kavro/drev/Device;"));
    jclass deviceClass = e->GetObjectClass(device);
    const jint size = e->CallIntMethod(device, e->GetMethodID(deviceClass, "getBufferSize", "()I"));
    e->DeleteLocalRef(deviceClass);
    e->DeleteLocalRef(device);
    e->DeleteLocalRef(cls);
    return static_cast<std::uint32_t>(size);
  }

  // Loads both ways and compares; the effects of the per-byte way.
  Effects compare(Loader loader, const std::string& path, const std::string& part, bool failStores = false) {
    const Effects perByte = load(loader, path, part, false, failStores);
    perByteCalls_ = calls_;
    const Effects blocks = load(loader, path, part, true, failStores);
    blockCalls_ = calls_;
    EXPECT_EQ(perByte, blocks) << path;
    EXPECT_EQ(perByteCalls_.blocks, 0) << "a host without the bulk store got a block";
    return perByte;
  }

  test::TempDir dir_;
  StoreCalls calls_{};
  StoreCalls perByteCalls_{};
  StoreCalls blockCalls_{};
};

struct HexCase {
  const char* name;
  std::string text;
  const char* part;
  int runs;       // setBufferBlock calls expected of the bulk way
  int oddValues;  // bytes that still go through setBufferData
  STATUS code;
  friend void PrintTo(const HexCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<HexCase> hexCases() {
  const std::vector<std::uint8_t> big = randomBytes(100 * 1024, 1);
  const std::vector<std::uint8_t> small = randomBytes(40, 2);
  std::vector<HexCase> cases;
  // 100 KiB in one piece: a full 64 KiB run and the rest.
  cases.push_back({"contiguous", hexRecords(0, big) + kEnd, "KVT128", 2, 0, PASS});
  // Gaps, a record written twice and one going back: every break starts a run.
  cases.push_back(
      {"gapsAndOverlaps",
       hexRecords(0x10, small) + hexRecords(0x100, small) + hexRecords(0x20, {1, 2, 3}) + hexRecords(0x23, {4}) + kEnd,
       "KVT128", 3, 0, PASS});
  // Extended linear and segment records move the address; a run goes on
  // across them when the bytes do (page 1 at 0x28 is segment 0x1000 at 0x28).
  cases.push_back({"extendedAddresses",
                   ":020000040001F9\n" + hexRecords(0, small) + ":020000021000EC\n" + hexRecords(0x28, {9, 8}) + kEnd,
                   "KVT128", 1, 0, PASS});
  // A digit pair strtol reads as a negative number: stored as the int it is.
  cases.push_back({"negativeValue", hexRecords(0x40, {1, 2}) + rawRecord("02004200-105") + hexRecords(0x44, {3}) + kEnd,
                   "KVT128", 2, 1, PASS});
  // Failures after data: what came before stays, in both ways.
  cases.push_back({"pastTheWindowAfterData", ":0110000012DD\n:02100F00123499\n" + std::string(kEnd), "KVTINY", 1, 0,
                   ADDRESS_OUT_OF_RANGE});
  cases.push_back(
      {"belowTheWindow", ":0110000012DD\n" + rawRecord("020FFF001234") + kEnd, "KVTINY", 1, 0, ADDRESS_OUT_OF_RANGE});
  cases.push_back(
      {"badChecksumAfterData", hexRecords(0, small) + ":0110000012DE\n" + kEnd, "KVT128", 1, 0, HEX_CHECKSUM_ERROR});
  cases.push_back({"noEndRecord", hexRecords(0, big), "KVT128", 2, 0, HEX_SYNTAX_ERROR});
  cases.push_back(
      {"shortRecordAfterData", hexRecords(0, small) + ":01100000EF\n" + kEnd, "KVT128", 1, 0, HEX_SYNTAX_ERROR});
  return cases;
}

class BulkStoreHex : public BulkStore, public testing::WithParamInterface<HexCase> {};

TEST_P(BulkStoreHex, SameEffectsEitherWay) {
  const HexCase& c = GetParam();
  const std::string path = dir_.write("f.hex", c.text);
  const Effects effects = compare(Loader::hex, path, c.part);
  EXPECT_EQ(effects.code, c.code);
  EXPECT_EQ(blockCalls_.blocks, c.runs);
  EXPECT_EQ(blockCalls_.perByte, c.oddValues);
  EXPECT_GT(perByteCalls_.perByte, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BulkStoreHex, testing::ValuesIn(hexCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(BulkStore, CorpusFilesEitherWay) {
  for (const char* file : {"c8051/big16.hex", "risc8/big_b.hex", "c8051/codeloc.ihx", "cortexm/m3_blink.hex"}) {
    const std::string part = std::string(file).starts_with("cortexm") ? "KVT08M" : "KVT128";
    const Effects effects = compare(Loader::hex, test::corpusFile(file), part);
    EXPECT_EQ(effects.result, 1) << file;
    EXPECT_EQ(perByteCalls_.perByte, effects.codeSize) << file;
    EXPECT_GT(blockCalls_.blocks, 0) << file;
    EXPECT_EQ(blockCalls_.perByte, 0) << file;
  }
  for (const char* file : {"cortexm/m3_blink.elf", "risc8/big_b.elf"}) {
    const std::string part = std::string(file).starts_with("cortexm") ? "KVT08M" : "KVT128";
    const Effects effects = compare(Loader::elf, test::corpusFile(file), part);
    EXPECT_EQ(effects.result, 1) << file;
    EXPECT_GT(blockCalls_.blocks, 0) << file;
    EXPECT_EQ(blockCalls_.perByte, 0) << file;
  }
}

TEST_F(BulkStore, AFailingStoreIs58EitherWayAndKeepsTheSameImage) {
  const std::string hex = dir_.write("f.hex", hexRecords(0, randomBytes(300, 3)) + kEnd);
  EXPECT_EQ(compare(Loader::hex, hex, "KVT128", true).code, JVM_ERROR);
  test::TestElf elf;
  elf.segments.push_back({1, 0x100, randomBytes(300, 4), 0, {}, {}});
  const std::vector<char> bytes = test::buildElf(elf);
  const std::string path = dir_.write("f.elf", std::string_view(bytes.data(), bytes.size()));
  EXPECT_EQ(compare(Loader::elf, path, "KVT128", true).code, JVM_ERROR);
}

TEST_F(BulkStore, ElfSegmentsAreEachHandedOverBeforeTheirRange) {
  test::TestElf elf;
  elf.segments.push_back({1, 0x100, randomBytes(0x100, 5), 0, {}, {}});
  elf.segments.push_back({4, 0x400, {0xEE}, 0, {}, {}});                  // not loadable
  elf.segments.push_back({1, 0x200, randomBytes(0x100, 6), 0, {}, {}});   // follows the first
  elf.segments.push_back({1, 0x1FFF0, randomBytes(0x20, 7), 0, {}, {}});  // past the window: skipped
  elf.segments.push_back({1, 0x1000, randomBytes(100 * 1024, 8), 0, {}, {}});
  const std::vector<char> bytes = test::buildElf(elf);
  const std::string path = dir_.write("f.elf", std::string_view(bytes.data(), bytes.size()));
  const Effects effects = compare(Loader::elf, path, "KVT128");
  EXPECT_EQ(effects.result, 1);
  EXPECT_EQ(effects.min, 0x100);
  EXPECT_EQ(effects.max, 0x1000 + 100 * 1024 - 1);
  // One run per copied segment (no run crosses a range update), the big one in two.
  EXPECT_EQ(blockCalls_.blocks, 4);
  EXPECT_EQ(perByteCalls_.perByte, 0x200 + 100 * 1024);

  // A range call that fails after a segment's bytes: they are stored either way.
  const auto failingRange = [&](bool blocks) {
    restart(false, blocks);
    test::callVoidWithString(host_, "failDeviceOn", "setBufferAddrMin");
    EXPECT_EQ(ispParseElfFile(path.c_str()), 0);
    EXPECT_EQ(ispGetLastError(), JVM_ERROR);
    test::callVoid(host_, "clearFailures");
    return buffer(0x100, 0x100);
  };
  const std::vector<std::uint8_t>& first = elf.segments[0].bytes;
  EXPECT_EQ(failingRange(false), std::vector<std::int32_t>(first.begin(), first.end()));
  EXPECT_EQ(failingRange(true), std::vector<std::int32_t>(first.begin(), first.end()));
}

// The fill goes the same two ways; a value that is no byte always goes alone.
TEST_F(BulkStore, TheFillStoresTheSameEitherWay) {
  for (const char* value : {"A5", "1FF"}) {
    std::vector<std::int32_t> images[2];
    StoreCalls calls[2]{};
    for (const bool blocks : {false, true}) {
      restart(false, blocks);
      ASSERT_EQ(ispFillBufferAddrRange(0x10, 0x1FFFF, value), 1) << value;
      images[blocks ? 1 : 0] = buffer(0, 0x20000);
      calls[blocks ? 1 : 0] = storeCalls();
    }
    EXPECT_EQ(images[0], images[1]) << value;
    EXPECT_EQ(images[1][0x10], static_cast<std::int32_t>(std::strtoul(value, nullptr, 16))) << value;
    EXPECT_EQ(calls[0].perByte, 0x20000 - 0x10) << value;
    EXPECT_EQ(calls[0].blocks, 0) << value;
    const bool isByte = std::string_view(value) == "A5";
    EXPECT_EQ(calls[1].blocks, isByte ? 2 : 0) << value;
    EXPECT_EQ(calls[1].perByte, isByte ? 0 : 0x20000 - 0x10) << value;
  }
}

}  // namespace
}  // namespace kv
