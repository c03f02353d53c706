#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/hex_text.h"
#include "image/hex_reader.h"
#include "support/temp_dir.h"

namespace kv::image {
namespace {

using Puts = std::vector<std::pair<std::uint32_t, std::int32_t>>;

class RecordingSink final : public ByteSink {
 public:
  void put(std::uint32_t offset, std::int32_t value) override { puts.emplace_back(offset, value); }
  Puts puts;
};

std::string record(const std::string& body) { return ":" + body + recordChecksum(body); }

// A data record of n bytes 0, 1, 2, ... at a 16-bit address.
std::string dataRecord(std::uint32_t address, int n) {
  std::string body = hexN(static_cast<std::uint32_t>(n), 2) + hexN(address, 4) + "00";
  for (int i = 0; i < n; ++i) body += hexN(static_cast<std::uint32_t>(i), 2);
  return record(body);
}

Puts sequence(std::uint32_t offset, int n) {
  Puts puts;
  for (int i = 0; i < n; ++i) puts.emplace_back(offset + static_cast<std::uint32_t>(i), i);
  return puts;
}

const std::string kEnd = ":00000001FF\n";

struct LoadCase {
  const char* name;
  std::string text;
  HexWindow window;
  STATUS status;
  Puts puts;
  std::uint32_t lowest = 0xFFFFFFFF;
  std::uint32_t highest = 0;
  std::int32_t codeSize = 0;
};

class LoadHex : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadHex, PutsTheBytesAndReportsTheRange) {
  const LoadCase& c = GetParam();
  HexLineReader lines(c.text);
  RecordingSink sink;
  const HexLoad load = loadHexRecords(lines, c.window, sink);
  EXPECT_EQ(load.status, c.status);
  EXPECT_EQ(sink.puts, c.puts);
  if (c.status != PASS) return;
  EXPECT_EQ(load.lowest, c.lowest);
  EXPECT_EQ(load.highest, c.highest);
  EXPECT_EQ(load.codeSize, c.codeSize);
}

const HexWindow k64K{0, 0x10000};
const HexWindow k128K{0, 0x20000};

INSTANTIATE_TEST_SUITE_P(
    Table, LoadHex,
    testing::Values(
        LoadCase{"oneByte", ":0100000012ED\n" + kEnd, k64K, PASS, {{0, 0x12}}, 0, 0, 1},
        LoadCase{"lowerCaseDigits", ":01000000a05f\n:00000001ff\n", k64K, PASS, {{0, 0xA0}}, 0, 0, 1},
        LoadCase{"crLfLineEnds", ":0100000012ED\r\n:00000001FF\r\n", k64K, PASS, {{0, 0x12}}, 0, 0, 1},
        LoadCase{"noFinalLineFeed", ":0100000012ED\n:00000001FF", k64K, PASS, {{0, 0x12}}, 0, 0, 1},
        LoadCase{"carriageReturnCutsTheLine", ":00000001FF\rjunk\n", k64K, PASS, {}},
        LoadCase{"baseSubtracted",
                 dataRecord(0x1004, 3) + "\n" + kEnd,
                 {0x1000, 0x100},
                 PASS,
                 sequence(4, 3),
                 0x1004,
                 0x1006,
                 3},
        LoadCase{"onlyEndRecord", kEnd, k64K, PASS, {}, 0xFFFFFFFF, 0, 0},
        LoadCase{"linesAfterEndIgnored", kEnd + "garbage\n:0100000012EE\n", k64K, PASS, {}},
        LoadCase{"trailingBlankFailsChecksum", ":0100000012ED \n" + kEnd, k64K, HEX_CHECKSUM_ERROR, {}},
        LoadCase{"missingEndRecord", ":0100000012ED\n", k64K, HEX_SYNTAX_ERROR, {{0, 0x12}}},
        LoadCase{"emptyFile", "", k64K, HEX_SYNTAX_ERROR, {}},
        LoadCase{"blankLine", "\n" + kEnd, k64K, HEX_SYNTAX_ERROR, {}},
        // bytes written before the failing line stay written
        LoadCase{"failsAtTheBadLine", ":0100000012ED\n:0100010034EE\n" + kEnd, k64K, HEX_CHECKSUM_ERROR, {{0, 0x12}}},
        // the last byte lies past the window: nothing of the record is written
        LoadCase{"crossesTheWindowEnd", dataRecord(0xFFFF, 2) + "\n" + kEnd, k64K, ADDRESS_OUT_OF_RANGE, {}},
        LoadCase{"belowTheBase", dataRecord(0x0FFF, 2) + "\n" + kEnd, {0x1000, 0x100}, ADDRESS_OUT_OF_RANGE, {}},
        LoadCase{
            "lastByteOfTheWindow", dataRecord(0xFFFF, 1) + "\n" + kEnd, k64K, PASS, {{0xFFFF, 0}}, 0xFFFF, 0xFFFF, 1},
        LoadCase{"extendedLinear", ":020000040001F9\n" + dataRecord(0x10, 2) + "\n" + kEnd, k128K, PASS,
                 sequence(0x10010, 2), 0x10010, 0x10011, 2},
        LoadCase{"extendedSegment", ":020000021000EC\n" + dataRecord(0x10, 2) + "\n" + kEnd, k128K, PASS,
                 sequence(0x10010, 2), 0x10010, 0x10011, 2},
        // the later address record replaces the offset, it does not add to it
        LoadCase{"laterOffsetReplaces",
                 ":020000040001F9\n" + record("020000020100") + "\n" + dataRecord(0x10, 1) + "\n" + kEnd,
                 k128K,
                 PASS,
                 {{0x1010, 0}},
                 0x1010,
                 0x1010,
                 1},
        // no wrap at the end of a 64 KB segment
        LoadCase{"recordRunsIntoTheNextSegment", dataRecord(0xFFFE, 4) + "\n" + kEnd, k128K, PASS, sequence(0xFFFE, 4),
                 0xFFFE, 0x10001, 4},
        LoadCase{
            "startRecordsSkipped", ":04000005080000757A\n" + record("0400000300000000") + "\n" + kEnd, k64K, PASS, {}},
        // every data record counts, bytes written twice included
        LoadCase{"codeSizeCountsRepeats",
                 dataRecord(0, 2) + "\n" + dataRecord(0, 2) + "\n" + kEnd,
                 k64K,
                 PASS,
                 {{0, 0}, {1, 1}, {0, 0}, {1, 1}},
                 0,
                 1,
                 4},
        // a line that passes its checksum but lacks data: never the checksum as data
        LoadCase{"countLongerThanData", record("0300000012") + "\n" + kEnd, k64K, HEX_SYNTAX_ERROR, {}},
        LoadCase{"tooShortForTheFields", ":00000000\n" + kEnd, k64K, HEX_SYNTAX_ERROR, {}},
        // a record of no bytes changes nothing, even at address 0
        LoadCase{"emptyDataRecord",
                 record("00000000") + "\n" + dataRecord(0x20, 1) + "\n" + kEnd,
                 k64K,
                 PASS,
                 {{0x20, 0}},
                 0x20,
                 0x20,
                 1}),
    [](const auto& info) { return info.param.name; });

// A record line of exactly 254 characters whose checksum passes: the count
// and type as given, then filler data.
std::string fullLine(const std::string& countAndType) {
  std::string body = countAndType;
  body.resize(kMaxRecordLine - 3, '0');
  return record(body);
}

struct LengthCase {
  const char* name;
  std::string text;
  STATUS status;
};

class LineLimit : public testing::TestWithParam<LengthCase> {};

// A line of more than 254 characters comes in pieces of 254, each judged as
// a line: the first one's last two characters are taken as its checksum.
TEST_P(LineLimit, LongLinesAreReadInPieces) {
  HexLineReader lines(GetParam().text);
  RecordingSink sink;
  EXPECT_EQ(loadHexRecords(lines, k64K, sink).status, GetParam().status);
}

// 121 bytes make a line of 253 characters, 122 bytes one of 255.
INSTANTIATE_TEST_SUITE_P(
    Table, LineLimit,
    testing::Values(LengthCase{"253Characters", dataRecord(0, 121) + "\n" + kEnd, PASS},
                    LengthCase{"253CharactersAndCrLf", dataRecord(0, 121) + "\r\n" + kEnd, PASS},
                    LengthCase{"254CharactersWithABlank", dataRecord(0, 121) + " \n" + kEnd, HEX_CHECKSUM_ERROR},
                    LengthCase{"254CharactersPassing", fullLine("7A000003") + "\n" + kEnd, PASS},
                    LengthCase{"254CharactersPassingAndCrLf", fullLine("7A000003") + "\r\n" + kEnd, PASS},
                    // the first piece ends with the blank and a checksum digit
                    LengthCase{"255CharactersWithBlanks", dataRecord(0, 121) + "  \n" + kEnd, HEX_CHECKSUM_ERROR},
                    // the first piece ends with a data digit and a checksum digit
                    LengthCase{"255Characters", dataRecord(0, 122) + "\n" + kEnd, HEX_CHECKSUM_ERROR},
                    LengthCase{"255CharactersAndCrLf", dataRecord(0, 122) + "\r\n" + kEnd, HEX_CHECKSUM_ERROR},
                    // its checksum passes, but the 122 bytes it counts do not fit
                    LengthCase{"firstPiecePasses", fullLine("7A000000") + "00\n" + kEnd, HEX_SYNTAX_ERROR},
                    // the rest, which does not begin with ':'
                    LengthCase{"firstPieceIsARecord", fullLine("00000003") + "00\n" + kEnd, HEX_SYNTAX_ERROR},
                    // the rest begins with ':' and is a record of its own
                    LengthCase{"restIsTheEndRecord", fullLine("00000003") + kEnd, PASS},
                    // a piece is cut at its carriage return like any line
                    LengthCase{"firstPieceCutAtACarriageReturn", ":00000001FF\r" + std::string(300, 'x') + "\n", PASS}),
    [](const auto& info) { return info.param.name; });

std::vector<std::string> pieces(HexLineReader& lines) {
  std::vector<std::string> got;
  while (lines.next() == HexLineReader::Next::line) got.emplace_back(lines.line());
  return got;
}

struct PiecesCase {
  const char* name;
  std::string text;
  std::vector<std::string> pieces;
};

class LinePieces : public testing::TestWithParam<PiecesCase> {};

const std::string k254(kMaxRecordLine, 'A');

TEST_P(LinePieces, FollowTheLineEnds) {
  HexLineReader lines(GetParam().text);
  EXPECT_EQ(pieces(lines), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinePieces,
    testing::Values(PiecesCase{"fullLineAndCrLf", k254 + "\r\n" + "B\n", {k254, "B"}},
                    PiecesCase{"oneOver", k254 + "A\r\nB", {k254, "A", "B"}},
                    PiecesCase{"twoOver", k254 + "AA\n", {k254, "AA"}},
                    PiecesCase{"twoPiecesExactly", k254 + k254 + "\n", {k254, k254}},
                    // a carriage return not before a line feed stays, and cuts
                    PiecesCase{"carriageReturnAfterAFullPiece", k254 + "\rB\n", {k254, ""}},
                    PiecesCase{"noLineFeedAtAll", std::string(600, 'a'), {k254, k254, std::string(92, 'A')}}),
    [](const auto& info) { return info.param.name; });

// The pieces do not depend on where the reads of a file end: records of a
// socket that keeps them apart make every character a read boundary.
TEST(LoadHexFromFile, PiecesDoNotDependOnReadBoundaries) {
  std::string text;
  for (const std::size_t n : {253, 254, 255, 256, 257, 508, 509}) {
    for (const char* end : {"\n", "\r\n", "\r", "\rB\n"}) text += std::string(n, 'c') + end;
  }
  HexLineReader whole(text);
  const std::vector<std::string> expected = pieces(whole);
  for (const std::size_t step : {1, 2, 3, 255, 256, 257}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < text.size(); at += step) {
        const std::size_t n = std::min(step, text.size() - at);
        if (::write(ends[1], text.data() + at, n) != static_cast<ssize_t>(n)) break;
      }
      ::close(ends[1]);
    });
    HexLineReader lines(ends[0]);
    EXPECT_EQ(pieces(lines), expected) << "reads of " << step;
    writer.join();
    ::close(ends[0]);
  }
}

// A text without line feeds fails at once, not after reading all of it.
TEST(LoadHexFromFile, StopsReadingAtALineThatIsTooLong) {
  const int fd = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  HexLineReader lines(fd);
  RecordingSink sink;
  EXPECT_EQ(loadHexRecords(lines, k64K, sink).status, HEX_SYNTAX_ERROR);
  ::close(fd);
}

// Read through a file descriptor in chunks: lines that straddle a chunk
// boundary load like any other.
TEST(LoadHexFromFile, LinesAcrossReadChunksLoadWhole) {
  std::string text;
  int records = 0;
  while (text.size() < 3 * 65536) {
    text += dataRecord(static_cast<std::uint32_t>(16 * (records % 4096)), 16) + "\r\n";
    ++records;
  }
  text += kEnd;
  test::TempDir dir;
  const std::string path = dir.write("chunks.hex", text);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  HexLineReader lines(fd);
  RecordingSink sink;
  const HexLoad load = loadHexRecords(lines, k64K, sink);
  ::close(fd);
  EXPECT_EQ(load.status, PASS);
  EXPECT_EQ(load.lines, static_cast<std::size_t>(records + 1));
  EXPECT_EQ(load.codeSize, 16 * records);
  ASSERT_EQ(sink.puts.size(), static_cast<std::size_t>(16 * records));
  for (std::size_t i = 0; i < sink.puts.size(); ++i) ASSERT_EQ(sink.puts[i].second, static_cast<int>(i % 16));
}

}  // namespace
}  // namespace kv::image
