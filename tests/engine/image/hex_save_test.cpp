// The Intel HEX writer through both doors, from the real Java host's buffers;
// what it writes is read back by srec_cat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/drev.h"
#include "image_host.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using test::ImageHost;
using test::TempDir;

class HexSave : public ImageHost {
 protected:
  // Fills offsets from..to with a pattern that differs from page to page.
  void fill(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t a = from; a <= to; ++a) setByte(a, static_cast<std::int32_t>((a * 7 + (a >> 16)) & 0xFF));
  }
};

TEST_F(HexSave, WritesTheExactLinesWithCrLf) {
  TempDir dir;
  setByte(0, 0x12);
  const std::string path = dir.file("one.hex");
  ASSERT_EQ(ispWriteHexFile(0, 0, path.c_str(), 0), 1);
  EXPECT_EQ(TempDir::read(path), ":020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n");
  ASSERT_EQ(ispWriteHexFile(0, 0, path.c_str(), 1), 1);
  EXPECT_EQ(TempDir::read(path), ":020000020000FC\r\n:0100000012ED\r\n:00000001FF\r\n");
}

TEST_F(HexSave, RecordsCarryAbsoluteAddresses) {
  TempDir dir;
  usePart("KVT80H");
  for (std::uint32_t a = 0; a < 32; ++a) setByte(a, static_cast<std::int32_t>(a));
  const std::string path = dir.file("high.hex");
  ASSERT_EQ(ispWriteHexFile(0, 0x1F, path.c_str(), 0), 1);
  EXPECT_EQ(TempDir::read(path),
            ":0200000480007A\r\n"
            ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
            ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
            ":00000001FF\r\n");
}

struct RoundTrip {
  const char* name;
  std::uint32_t low;
  std::uint32_t high;
  int segmentMode;
};

class SrecCatReadsItBack : public HexSave, public testing::WithParamInterface<RoundTrip> {};

// srec_cat, a reader written elsewhere, gets the same bytes out of our file.
TEST_P(SrecCatReadsItBack, IntoTheSameBytes) {
  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat is not installed";
  const RoundTrip& c = GetParam();
  TempDir dir;
  fill(c.low, c.high);
  const std::string hex = dir.file("out.hex");
  const std::string bin = dir.file("out.bin");
  ASSERT_EQ(ispWriteHexFile(c.low, c.high, hex.c_str(), c.segmentMode), 1) << ispGetLastErrorMssg();
  const std::string command =
      "srec_cat '" + hex + "' -intel -offset -" + std::to_string(c.low) + " -o '" + bin + "' -binary 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string read = TempDir::read(bin);
  const std::vector<std::int32_t> expected = buffer(c.low, c.high - c.low + 1);
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char>(read[i]), expected[i]) << "offset " << c.low + i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SrecCatReadsItBack,
                         testing::Values(RoundTrip{"wholeBufferLinear", 0, 0x1FFFF, 0},
                                         RoundTrip{"wholeBufferSegment", 0, 0x1FFFF, 1},
                                         RoundTrip{"acrossAPage", 0xFFF0, 0x1000F, 0},
                                         RoundTrip{"recordRunsAcrossAPage", 0xFFF8, 0x10017, 0},
                                         RoundTrip{"oneByte", 0x12345, 0x12345, 0}),
                         [](const auto& info) { return info.param.name; });

struct RefusedCase {
  const char* name;
  const char* part;
  std::uint32_t low;
  std::uint32_t high;
  int segmentMode;
  const char* detail;
};

class HexSaveRefused : public HexSave, public testing::WithParamInterface<RefusedCase> {};

// A range that cannot be written fails with 2 and leaves an earlier file alone.
TEST_P(HexSaveRefused, FailsBeforeTheFileIsTouched) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  usePart(c.part);
  const std::string path = dir.write("keep.hex", "earlier\n");
  EXPECT_EQ(ispWriteHexFile(c.low, c.high, path.c_str(), c.segmentMode), 0);
  EXPECT_EQ(ispGetLastError(), ADDRESS_OUT_OF_RANGE);
  EXPECT_STREQ(ispGetLastErrorDetail(), c.detail);
  EXPECT_EQ(TempDir::read(path), "earlier\n");
  EXPECT_EQ(dir.listing(), "keep.hex\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexSaveRefused,
    testing::Values(RefusedCase{"highBelowLow", "KVT128", 0x10, 0x0F, 0,
                                "offset 0x0000000F to write up to lies below the first, 0x00000010"},
                    RefusedCase{"pastTheBuffer", "KVT128", 0x1FFF0, 0x20000, 0,
                                "offset 0x00020000 lies outside the buffer, offsets 0x00000000 to "
                                "0x0001FFFF"},
                    RefusedCase{"farPastTheBuffer", "KVT128", 0xFFFFFFF0, 0xFFFFFFFF, 0,
                                "offset 0xFFFFFFF0 lies outside the buffer, offsets 0x00000000 to "
                                "0x0001FFFF"},
                    RefusedCase{"segmentFormPastOneMegabyte", "KVT08M", 0, 0xF, 1,
                                "address 0x0800000F lies past the first megabyte, which extended "
                                "segment address records cannot reach"}),
    [](const auto& info) { return info.param.name; });

TEST_F(HexSave, AFailedWriteLeavesTheEarlierFileWhole) {
  TempDir dir;
  const std::string path = dir.write("keep.hex", "earlier\n");
  // Writes past 4 KiB fail (EFBIG) while the limit holds.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = ispWriteHexFile(0, 0x1FFFF, path.c_str(), 0);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(TempDir::read(path), "earlier\n");
  EXPECT_EQ(dir.listing(), "keep.hex\n");
}

TEST_F(HexSave, ReplacesTheTargetKeepingItsPermissionsAndLinks) {
  TempDir dir;
  const std::string real = dir.write("real.hex", "earlier\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = dir.file("link.hex");
  ASSERT_EQ(::symlink("real.hex", link.c_str()), 0);
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0, link.c_str(), 0), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::read(real), ":020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n");
  struct stat status {};
  ASSERT_EQ(::stat(real.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640U);
  EXPECT_EQ(dir.listing(), "link.hex\nreal.hex\n");
}

constexpr const char* kOneByte = ":020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n";

// A dangling link names where the file is to be: it is created there and the
// link stays a link.
TEST_F(HexSave, ADanglingLinkCreatesTheFileItNames) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  const std::string link = dir.file("link.hex");
  ASSERT_EQ(::symlink("sub/new.hex", link.c_str()), 0);
  const std::string chained = dir.file("chain.hex");
  ASSERT_EQ(::symlink("link.hex", chained.c_str()), 0);
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0, chained.c_str(), 0), 1) << ispGetLastErrorDetail();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chained));
  EXPECT_EQ(TempDir::read(dir.file("sub/new.hex")), kOneByte);
  EXPECT_EQ(dir.listing(), "chain.hex\nlink.hex\nsub\n");
}

// A file of several names is written in place: every name sees the new records.
TEST_F(HexSave, AFileWithOtherLinksIsWrittenInPlace) {
  TempDir dir;
  const std::string real = dir.write("real.hex", "earlier\n");
  const std::string other = dir.file("other.hex");
  ASSERT_EQ(::link(real.c_str(), other.c_str()), 0);
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0, real.c_str(), 0), 1) << ispGetLastErrorDetail();
  EXPECT_EQ(TempDir::read(other), kOneByte);
  EXPECT_EQ(TempDir::read(real), kOneByte);
  EXPECT_EQ(dir.listing(), "other.hex\nreal.hex\n");
}

// Replacing another user's file leaves it theirs (only root may give it).
TEST_F(HexSave, TheReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::string path = dir.write("theirs.hex", "earlier\n");
  ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0, path.c_str(), 0), 1) << ispGetLastErrorDetail();
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321U);
  EXPECT_EQ(status.st_gid, 4322U);
  EXPECT_EQ(status.st_mode & 07777, 0664U);
  EXPECT_EQ(TempDir::read(path), kOneByte);
}

// Everything a FIFO's reader gets until the writer closes, or until the limit.
std::string drain(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return text + "<time-out>";
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// Far more than a pipe holds: the writer streams into the FIFO while a reader
// takes it, and the FIFO stays a FIFO.
TEST_F(HexSave, WritesIntoAFifoInPlace) {
  TempDir dir;
  fill(0, 0x7FFF);
  const std::string regular = dir.file("regular.hex");
  ASSERT_EQ(ispWriteHexFile(0, 0x7FFF, regular.c_str(), 0), 1);
  const std::string fifo = dir.file("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Open before the writer, so that its open finds a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string received;
  std::thread drainer([&] { received = drain(reader, std::chrono::seconds(5)); });
  const int result = ispWriteHexFile(0, 0x7FFF, fifo.c_str(), 0);
  drainer.join();
  ::close(reader);
  EXPECT_EQ(result, 1) << ispGetLastErrorMssg();
  EXPECT_TRUE(received == TempDir::read(regular)) << received.size() << " characters received";
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(dir.listing(), "fifo.hex\nregular.hex\n");
}

TEST_F(HexSave, WritesADeviceInPlace) {
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0xF, "/dev/null", 0), 1) << ispGetLastErrorMssg();
  struct stat status {};
  ASSERT_EQ(::stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".null.", 0), std::string::npos) << entry.path();
  }
}

TEST_F(HexSave, AFileThatCannotBeCreatedIs22) {
  TempDir dir;
  EXPECT_EQ(ispWriteHexFile(0, 0, dir.file("no/such/dir.hex").c_str(), 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(ispGetLastErrorDetail(), dir.file("no/such/dir.hex") + ": No such file or directory");
  EXPECT_EQ(ispWriteHexFile(0, 0, dir.path().c_str(), 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(ispGetLastErrorDetail(), dir.path() + ": Is a directory");
  EXPECT_EQ(ispWriteHexFile(0, 0, "", 0), 0);
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(dir.listing(), "");
}

TEST_F(HexSave, JavaFailuresStore58AndWriteNothing) {
  TempDir dir;
  const std::string path = dir.file("none.hex");
  for (const char* method : {"setNativeBufferIntArray", "getMemoryBaseAddress"}) {
    test::callVoidWithString(host_, "failDeviceOn", method);
    EXPECT_EQ(ispWriteHexFile(0, 0xF, path.c_str(), 0), 0) << method;
    EXPECT_EQ(ispGetLastError(), JVM_ERROR) << method;
    test::callVoid(host_, "clearFailures");
  }
  EXPECT_EQ(dir.listing(), "");
}

// The writer asks the host for its array each time: what the host changed
// since the last hand-over is written.
TEST_F(HexSave, TakesTheHostsArrayAfreshEachTime) {
  TempDir dir;
  const std::string path = dir.file("fresh.hex");
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0, path.c_str(), 0), 1);
  setByte(0, 0x34);
  ASSERT_EQ(ispWriteHexFile(0, 0, path.c_str(), 0), 1);
  EXPECT_EQ(TempDir::read(path), ":020000040000FA\r\n:0100000034CB\r\n:00000001FF\r\n");
}

// The library's copy of the array is never written back over the host's.
TEST_F(HexSave, TheNativeCopyNeverReachesTheHost) {
  TempDir dir;
  setByte(0, 0x12);
  ASSERT_EQ(ispWriteHexFile(0, 0, dir.file("a.hex").c_str(), 0), 1);
  session().nativeBuffer.set(0, 0x99);
  ASSERT_EQ(ispWriteHexFile(0, 0, dir.file("b.hex").c_str(), 0), 1);  // hands over again
  endSession();                                                       // and releases
  EXPECT_EQ(buffer(0, 1), std::vector<std::int32_t>{0x12});
}

TEST_F(HexSave, DebugModeLogsTheBannerAndTheLinesAtTheEnd) {
  restart(true);
  TempDir dir;
  setByte(0, 0x12);
  session().errorManager->setDebugMode(true);
  ASSERT_EQ(ispWriteHexFile(0, 0, dir.file("log.hex").c_str(), 0), 1);
  EXPECT_EQ(log(), "\n***** ispWriteHexFile 0 0    *****\n:020000040000FA\n:0100000012ED\n:00000001FF\n");
  test::callVoid(host_, "clearLog");
  EXPECT_EQ(ispWriteHexFile(0x20, 0x10, dir.file("log.hex").c_str(), 0), 0);
  // A failed write logs no banner and no lines: only the reason of its failure.
  EXPECT_EQ(log(), "Error 2: offset 0x00000010 to write up to lies below the first, 0x00000020\n");
}

TEST_F(HexSave, TheJniDoorRaisesWithTheMessage) {
  TempDir dir;
  JNIEnv* e = test::env();
  jclass java2c = e->FindClass("com/kavro/drev/Java2c");
  const jmethodID write = e->GetStaticMethodID(java2c, "writeHexFile", "(IILjava/lang/String;I)V");
  jstring path = e->NewStringUTF(dir.file("jni.hex").c_str());
  e->CallStaticVoidMethod(java2c, write, 0, 0xF, path, 0);
  EXPECT_EQ(test::takeJavaException(), "");
  EXPECT_EQ(dir.listing(), "jni.hex\n");
  e->CallStaticVoidMethod(java2c, write, 0x10, 0xF, path, 0);
  EXPECT_EQ(test::takeJavaException(), "Address is out of range.");
  e->DeleteLocalRef(path);
  e->DeleteLocalRef(java2c);
}

// The writer reads the host's array a piece at a time and keeps none of it:
// a large buffer is never copied whole (the round trips above check the bytes).
TEST_F(HexSave, KeepsNoCopyOfTheRangeItWrites) {
  TempDir dir;
  fill(0, 0x1FFFF);
  ASSERT_EQ(ispWriteHexFile(0, 0x1FFFF, dir.file("all.hex").c_str(), 0), 1);
  EXPECT_EQ(session().nativeBuffer.size(), 0x20000U);
  EXPECT_EQ(session().nativeBuffer.copiedForTest(), 0U);
}

// The library's copy of the host's array, taken a chunk at a time on first use.
class HandedOverBuffer : public HexSave {
 protected:
  void SetUp() override {
    HexSave::SetUp();
    fill(0, 0x1FFFF);
    handOver();
  }
  static void handOver() { test::drev(test::env()).device().setNativeBufferIntArray(); }
  static NativeBuffer& native() { return session().nativeBuffer; }
  static STATUS failureOf(const std::function<void()>& access) {
    try {
      access();
    } catch (const Failure& failure) {
      const auto code = static_cast<STATUS>(failure.code);
      return code;
    }
    return PASS;
  }
};

TEST_F(HandedOverBuffer, CopiesOnlyTheChunksUsed) {
  constexpr std::size_t chunk = NativeBuffer::kChunk;
  EXPECT_EQ(native().copiedForTest(), 0U);
  EXPECT_EQ(native().at(0x10005), buffer(0x10005, 1)[0]);
  EXPECT_EQ(native().copiedForTest(), chunk);
  // A range across a chunk's end takes both chunks.
  const auto span = native().range(chunk - 1, 2);
  EXPECT_EQ(std::vector<std::int32_t>(span.begin(), span.end()), buffer(chunk - 1, 2));
  EXPECT_EQ(native().copiedForTest(), 3 * chunk);
  // The operations' fetch takes what lies inside the array and leaves the rest
  // to the accesses to refuse.
  native().fetch(test::env(), 0x1FFF0, 0x100);
  EXPECT_EQ(native().copiedForTest(), 4 * chunk);
  EXPECT_EQ(failureOf([] { (void)native().range(0x1FFF0, 0x11); }), ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(failureOf([] { native().requireRange(0x20000, 1); }), ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(failureOf([] { native().readPieces(0x1FFFF, 2, [](auto) {}); }), ADDRESS_OUT_OF_RANGE);
}

// A chunk once copied is the library's until the next hand-over: the host's
// later changes show only after it, and the library's never reach the host.
TEST_F(HandedOverBuffer, KeepsItsCopyUntilTheNextHandOver) {
  const std::int32_t before = buffer(5, 1)[0];
  EXPECT_EQ(native().at(5), before);
  setByte(5, before ^ 0xFF);
  EXPECT_EQ(native().at(5), before);
  native().set(6, 0x1234);
  handOver();
  EXPECT_EQ(native().at(5), before ^ 0xFF);
  EXPECT_NE(native().at(6), 0x1234);
  EXPECT_NE(buffer(6, 1)[0], 0x1234);
}

// The pieces show what range would: the library's copy where it has one,
// the host's array elsewhere, and copy nothing more.
TEST_F(HandedOverBuffer, PiecesShowTheCopyWhereThereIsOne) {
  native().set(0x10005, 0x1234);
  std::vector<std::int32_t> seen;
  std::vector<std::size_t> sizes;
  native().readPieces(3, 0x20000 - 3, [&](std::span<const std::int32_t> piece) {
    sizes.push_back(piece.size());
    seen.insert(seen.end(), piece.begin(), piece.end());
  });
  EXPECT_EQ(sizes, (std::vector<std::size_t>{NativeBuffer::kPiece, NativeBuffer::kPiece - 3}));
  std::vector<std::int32_t> expected = buffer(3, 0x20000 - 3);
  expected[0x10005 - 3] = 0x1234;
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(native().copiedForTest(), NativeBuffer::kChunk);
  EXPECT_NE(buffer(0x10005, 1)[0], 0x1234);
}

}  // namespace
}  // namespace kv
