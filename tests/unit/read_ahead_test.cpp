// The serial module's read-ahead, with the line played by a script of the
// pieces each call into it brings.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "read_ahead.h"

namespace kv {
namespace {

// One call into the line per piece; an empty piece, or none left, is a line
// that brings nothing before the deadline.
struct Line {
  std::deque<std::string> pieces;
  int calls = 0;
  std::size_t operator()(std::span<char> space) {
    ++calls;
    if (pieces.empty()) return 0;
    std::string piece = std::move(pieces.front());
    pieces.pop_front();
    EXPECT_LE(piece.size(), space.size()) << "the script's piece is larger than one call may bring";
    piece.copy(space.data(), space.size());
    return piece.size();
  }
};

struct Read {
  std::size_t count;
  char end;
  std::string text;  // what the read stores
  int calls;         // calls into the line it made
};

struct ReadAheadCase {
  const char* what;
  std::vector<std::string> pieces;
  std::vector<Read> reads;
};

class ReadAheadReads : public testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAheadReads, TakeWhatTheLineHoldsAndKeepTheRest) {
  const auto& c = GetParam();
  rs232::ReadAhead ahead;
  Line line{{c.pieces.begin(), c.pieces.end()}};
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const Read& r = c.reads[i];
    std::vector<char> buffer(r.count, '#');
    line.calls = 0;
    const std::size_t n = ahead.read(buffer, r.end, std::ref(line));
    EXPECT_EQ(std::string(buffer.data(), n), r.text) << c.what << ", read " << i;
    EXPECT_EQ(line.calls, r.calls) << c.what << ", read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadReads,
    testing::Values(
        // A reply line and the start of the next, in one call: the second
        // read needs no call at all.
        ReadAheadCase{"end character, the rest kept", {"OK\r\nAB"}, {{64, '\n', "OK\r\n", 1}, {2, '\0', "AB", 0}}},
        ReadAheadCase{"count reached, the rest kept", {"ABCDEFG"}, {{4, '\0', "ABCD", 1}, {8, '\0', "EFG", 1}}},
        ReadAheadCase{"end character before the count", {"Y\rZZ"}, {{4, '\r', "Y\r", 1}, {4, '\0', "ZZ", 1}}},
        ReadAheadCase{"count before the end character", {"ABCDE\r"}, {{3, '\r', "ABC", 1}, {8, '\r', "DE\r", 0}}},
        // What is kept and what the line then brings make one read.
        ReadAheadCase{"across calls", {"AB", "C\nD"}, {{8, '\n', "ABC\n", 2}, {8, '\n', "D", 1}}},
        ReadAheadCase{
            "several lines kept", {"1\n2\n3\n"}, {{8, '\n', "1\n", 1}, {8, '\n', "2\n", 0}, {8, '\n', "3\n", 0}}},
        ReadAheadCase{"nothing comes", {}, {{8, '\n', "", 1}}},
        ReadAheadCase{"a count of nothing", {"AB"}, {{0, '\0', "", 0}, {8, '\0', "AB", 2}}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(ReadAhead, ForgetsWhatIsKeptWhenCleared) {
  rs232::ReadAhead ahead;
  Line line{{"OK\nstale", "fresh"}};
  std::vector<char> buffer(16);
  EXPECT_EQ(ahead.read(buffer, '\n', std::ref(line)), 3U);
  EXPECT_EQ(ahead.kept(), 5U);
  ahead.clear();
  const std::size_t n = ahead.read(buffer, '\0', std::ref(line));
  EXPECT_EQ(std::string(buffer.data(), n), "fresh");
}

}  // namespace
}  // namespace kv
