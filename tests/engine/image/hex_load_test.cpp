// The Intel HEX reader through both doors, into the real Java host's buffers.
#include <gtest/gtest.h>

#include <thread>

#include "image_host.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using test::ImageHost;

// One corpus file and what loading it must leave in the host. The two offsets are inclusive and
// count from the buffer's first address, so the reference image holds highest - lowest + 1 bytes.
// codeSize counts the bytes the records carry, which is less than that span when the file leaves
// gaps.
struct CorpusHex {
  const char* file;
  const char* reference;
  const char* part;
  std::uint32_t lowest;  // offsets
  std::uint32_t highest;
  int codeSize;
};

class CorpusHexLoad : public ImageHost, public testing::WithParamInterface<CorpusHex> {};

// Every real-toolchain file loads into exactly its reference image.
TEST_P(CorpusHexLoad, FillsTheBufferWithTheReferenceImage) {
  const CorpusHex& c = GetParam();
  usePart(c.part);
  ASSERT_EQ(ispParseHexFile(test::corpusFile(c.file).c_str()), 1) << ispGetLastErrorMssg();
  EXPECT_EQ(ispGetLastError(), PASS);
  EXPECT_EQ(addrMin(), static_cast<std::int32_t>(c.lowest));
  EXPECT_EQ(addrMax(), static_cast<std::int32_t>(c.highest));
  EXPECT_EQ(codeSize(), c.codeSize);
  const std::vector<std::int32_t> reference = test::corpusBytes(c.reference);
  // A reference file that cannot be opened reads as empty and stops the test here, since a span
  // has at least one byte.
  ASSERT_EQ(reference.size(), c.highest - c.lowest + 1);
  // The whole span is compared, so offsets that no record wrote must hold the reference's fill as
  // well.
  EXPECT_EQ(buffer(c.lowest, c.highest - c.lowest + 1), reference);
}

// table.ihx is the row with gaps: 0 to 0xEFFF spans 61440 offsets, but its records carry 4228
// bytes. In the other rows span and code size agree, as in blink.ihx, where 0xA0 + 1 = 161. The
// KVT08M buffer starts at address 0x08000000, so that row's offsets are not absolute addresses.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusHexLoad,
    testing::Values(CorpusHex{"c8051/blink.ihx", "c8051/blink.ref.bin", "KVT128", 0, 0xA0, 161},
                    CorpusHex{"c8051/codeloc.ihx", "c8051/codeloc.ref.bin", "KVT128", 0x2000, 0x208C, 141},
                    CorpusHex{"c8051/table.ihx", "c8051/table.ref.bin", "KVT128", 0, 0xEFFF, 4228},
                    CorpusHex{"c8051/big16.hex", "c8051/big16.ref.bin", "KVT128", 0, 0xEED7, 61144},
                    CorpusHex{"risc8/blink_a.hex", "risc8/blink_a.ref.bin", "KVT128", 0, 0x199, 410},
                    CorpusHex{"risc8/blink_a.eep.hex", "risc8/blink_a.eep.ref.bin", "KVT128", 0, 0x15, 22},
                    CorpusHex{"risc8/blink_a.fuse.hex", "risc8/blink_a.fuse.ref.bin", "KVT128", 0, 2, 3},
                    CorpusHex{"risc8/big_b.hex", "risc8/big_b.ref.bin", "KVT128", 0, 0x1610B, 90380},
                    CorpusHex{"risc8/big_b.eep.hex", "risc8/big_b.eep.ref.bin", "KVT128", 0, 3, 4},
                    CorpusHex{"cortexm/m3_blink.hex", "cortexm/m3_blink.ref.bin", "KVT08M", 0, 0x103, 260}));

// For the tests without a table. Each starts on part KVT128 and stays there unless it calls
// usePart.
class HexLoad : public ImageHost {};

// One load that must fail. The expected detail leaves out the path, because the temporary
// directory is known only when the test runs.
struct FailureCase {
  const char* name;
  const char* text;  // nullptr: no such file
  STATUS code;
  const char* detail;  // after the path
};

class HexLoadFailure : public ImageHost, public testing::WithParamInterface<FailureCase> {};

// The reason is in the register; the range and the code size are not sent.
TEST_P(HexLoadFailure, StoresTheCodeAndSendsNoRange) {
  test::TempDir dir;
  const std::string path = GetParam().text != nullptr ? dir.write("f.hex", GetParam().text) : dir.file("none.hex");
  usePart("KVTINY");
  // Marks the range with values the load must leave alone; finding 3 and 7 afterwards shows that
  // neither end was sent.
  setRange(3, 7);
  EXPECT_EQ(ispParseHexFile(path.c_str()), 0);
  EXPECT_EQ(ispGetLastError(), GetParam().code);
  EXPECT_EQ(ispGetLastErrorDetail(), path + GetParam().detail);
  EXPECT_EQ(addrMin(), 3);
  EXPECT_EQ(addrMax(), 7);
  EXPECT_EQ(codeSize(), 0);
}

// A record's checksum makes all its bytes sum to 0 modulo 256: 01 + 10 + 00 + 00 + 12 = 23, so DD
// is right and badChecksum's DE is not. The other complete records carry correct checksums, so
// each row fails for its own reason alone. In shortRecord 01 + 10 + EF = 100 also holds, but the
// length promises one data byte and none follows.
INSTANTIATE_TEST_SUITE_P(
    Table, HexLoadFailure,
    testing::Values(FailureCase{"noFile", nullptr, CANNOT_OPEN_FILE, ": No such file or directory"},
                    FailureCase{"noEndRecord", ":0110000012DD\n", HEX_SYNTAX_ERROR,
                                ", line 2: the file ends without an end-of-file record"},
                    FailureCase{"noColon", ":0110000012DD\nx:00000001FF\n", HEX_SYNTAX_ERROR,
                                ", line 2: 'X' where a record's ':' should be"},
                    // a carriage return alone cuts a line but does not end it
                    FailureCase{"crOnlyLines", ":0110000012DD\r:00000001FF\r", HEX_SYNTAX_ERROR,
                                ", line 2: the file ends without an end-of-file record"},
                    FailureCase{"emptyLine", "\r\n", HEX_SYNTAX_ERROR,
                                ", line 1: an empty line where a record should be"},
                    FailureCase{"badChecksum", ":0110000012DE\n:00000001FF\n", HEX_CHECKSUM_ERROR,
                                ", line 1: checksum DE, the record's bytes give DD"},
                    // two bytes from the window's last address: none is written
                    FailureCase{"pastTheWindow", ":02100F00123499\n:00000001FF\n", ADDRESS_OUT_OF_RANGE,
                                ", line 1: address 0x00001010 lies outside the buffer, "
                                "0x00001000 to 0x0000100F"},
                    FailureCase{"belowTheWindow", ":0100FF0012EE\n:00000001FF\n", ADDRESS_OUT_OF_RANGE,
                                ", line 1: address 0x000000FF lies outside the buffer, "
                                "0x00001000 to 0x0000100F"},
                    FailureCase{"shortRecord", ":01100000EF\n:00000001FF\n", HEX_SYNTAX_ERROR,
                                ", line 1: the record is too short for its fields"}),
    [](const auto& info) { return info.param.name; });

// Linux lets a directory be opened for reading and fails only the read itself, yet the caller must
// see the same code as for a missing file.
TEST_F(HexLoad, ADirectoryCannotBeOpened) {
  test::TempDir dir;
  EXPECT_EQ(ispParseHexFile(dir.path().c_str()), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(ispGetLastErrorDetail(), dir.path() + ": Is a directory");
}

TEST_F(HexLoad, WindowEdgesAndTheRangeSent) {
  test::TempDir dir;
  usePart("KVTINY");  // 16 bytes at 0x1000
  // The window's first and last bytes; a record past the end fails before writing.
  const std::string path = dir.write("edges.hex", ":011000005A95\n:01100F00A53B\n:00000001FF\n");
  // A stale error planted before the load; without it the PASS below could be left over from
  // earlier.
  test::setError(TIMEOUT_ERROR);
  ASSERT_EQ(ispParseHexFile(path.c_str()), 1);
  EXPECT_EQ(ispGetLastError(), PASS);  // stored at the start of every load
  // Address 0x1000 lands at offset 0 and 0x100F at offset 15. The fourteen bytes between, which no
  // record names, keep their 0xFF.
  EXPECT_EQ(buffer(0, 16), (std::vector<std::int32_t>{0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xA5}));
  EXPECT_EQ(addrMin(), 0);
  EXPECT_EQ(addrMax(), 15);

  // The first data byte, 5A, would fit at 0x100F; the second falls on 0x1010, one past the window.
  const std::string past = dir.write("past.hex", ":02100F005AA5E0\n:00000001FF\n");
  EXPECT_EQ(ispParseHexFile(past.c_str()), 0);
  EXPECT_EQ(ispGetLastError(), ADDRESS_OUT_OF_RANGE);
  // Still A5 from the first load and not 5A, so the bytes of a record that fit are not written
  // ahead of the failure.
  EXPECT_EQ(buffer(15, 1), std::vector<std::int32_t>{0xA5});
}

// A file without data still loads successfully. The range sent is the untouched starting pair,
// 0xFFFFFFFF and 0, less the base 0x1000 in wrapping unsigned arithmetic. Java sees -4097 and
// -4096: the minimum is not above the maximum, but both are negative and so no offsets.
TEST_F(HexLoad, OnlyAnEndRecordSendsTheEmptyRange) {
  test::TempDir dir;
  usePart("KVTINY");
  ASSERT_EQ(ispParseHexFile(dir.write("end.hex", ":00000001FF\n").c_str()), 1);
  EXPECT_EQ(addrMin(), static_cast<std::int32_t>(0xFFFFFFFFU - 0x1000U));
  EXPECT_EQ(addrMax(), static_cast<std::int32_t>(0U - 0x1000U));
  EXPECT_EQ(codeSize(), 0);
}

TEST_F(HexLoad, JavaFailuresStore58) {
  test::TempDir dir;
  const std::string path = dir.write("one.hex", ":0100000012ED\n:00000001FF\n");
  // Each pass breaks one Device method the load depends on: reading the size, reading the base,
  // storing data, or sending the range. The store method varies with the environment, so its name
  // is asked for.
  for (const char* method : {"getBufferSize", "getMemoryBaseAddress", storeMethod(), "setBufferAddrMax"}) {
    test::callVoidWithString(host_, "failDeviceOn", method);
    EXPECT_EQ(ispParseHexFile(path.c_str()), 0) << method;
    EXPECT_EQ(ispGetLastError(), JVM_ERROR) << method;
    // Armed failures last until cleared; one left over could stop the next pass before it reached
    // its own method.
    test::callVoid(host_, "clearFailures");
  }
  // The code size goes to the host object and not to its Device, so this failure is armed with
  // failOn. TearDown clears it.
  test::callVoidWithString(host_, "failOn", "setHexFileCodeSize");
  EXPECT_EQ(ispParseHexFile(path.c_str()), 0);
  EXPECT_EQ(ispGetLastError(), JVM_ERROR);
}

// A native thread of a C host: detached after a completed load and after a
// Java failure, still attached after any other failure.
TEST_F(HexLoad, DetachesTheCallingThreadAfterALoadAndAJavaFailure) {
  test::TempDir dir;
  const std::string good = dir.write("good.hex", ":0100000012ED\n:00000001FF\n");
  const std::string bad = dir.write("bad.hex", ":0100000012EE\n:00000001FF\n");
  // Loads path on a new thread that attaches itself first, and tells whether it is still attached
  // afterwards. The join comes before the return, so the captured references outlive the thread.
  const auto attachedAfter = [&](const std::string& path) {
    bool attached = false;
    std::thread([&] {
      JavaVM* vm = test::jvm();
      void* e = nullptr;
      vm->AttachCurrentThread(&e, nullptr);
      ispParseHexFile(path.c_str());
      // GetEnv only reports the state: it does not attach a detached thread, so asking cannot
      // change the answer.
      attached = vm->GetEnv(&e, JNI_VERSION_1_4) == JNI_OK;
      // JNI requires an attached native thread to detach before it ends.
      if (attached) vm->DetachCurrentThread();
    }).join();
    return attached;
  };
  EXPECT_FALSE(attachedAfter(good));
  EXPECT_TRUE(attachedAfter(bad));
  // The same good file now fails in Java while its data is stored, unlike bad.hex, which fails on
  // its checksum.
  test::callVoidWithString(host_, "failDeviceOn", storeMethod());
  EXPECT_FALSE(attachedAfter(good));
}

TEST_F(HexLoad, BannerInDebugMode) {
  // Starts the session with the Java data log on. That alone logs nothing, as the first load
  // shows; the banner also needs debug mode.
  restart(true);
  test::TempDir dir;
  const std::string path = dir.write("one.hex", ":0100000012ED\n:00000001FF\n");
  ASSERT_EQ(ispParseHexFile(path.c_str()), 1);
  EXPECT_EQ(log(), "");
  session().errorManager->setDebugMode(true);
  ASSERT_EQ(ispParseHexFile(path.c_str()), 1);
  EXPECT_EQ(log(), "\n***** ispParseHexFile " + path + " *****\n");
}

TEST_F(HexLoad, TheJniDoorRaisesWithTheMessage) {
  test::TempDir dir;
  const auto loaded = callJava2c("parseHexFile", dir.write("ok.hex", ":0100000012ED\n:00000001FF\n"));
  EXPECT_TRUE(loaded.result);
  EXPECT_EQ(loaded.thrown, "");
  EXPECT_EQ(buffer(0, 1), std::vector<std::int32_t>{0x12});

  const auto failed = callJava2c("parseHexFile", dir.write("bad.hex", ":0100000012EE\n"));
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.thrown, "Invalid HEX file checksum.");
}

TEST_F(HexLoad, WithoutASessionNothingHappens) {
  endSession();
  // With no Java VM in the session the load returns 0, although the file itself is good.
  session().javaVm = nullptr;
  EXPECT_EQ(ispParseHexFile(test::corpusFile("c8051/blink.ihx").c_str()), 0);
  // Put back before TearDown, which calls into Java and ends the session once more.
  session().javaVm = test::jvm();
}

}  // namespace
}  // namespace kv
