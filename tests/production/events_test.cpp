// The pure parts of the production features: times, CSV fields, the masking
// of a connection's password, the events' shapes.
#include <gtest/gtest.h>

#include "production/database.h"
#include "production/events.h"
#include "production/record.h"
#include "support/temp_dir.h"

namespace kvisp::production {
namespace {

TEST(IsoTime, ReadsWhatItWritesAndRefusesTheRest) {
  const auto at = SystemClock::time_point(std::chrono::milliseconds(1772368496789));
  EXPECT_EQ(isoTime(at), "2026-03-01T12:34:56.789Z");
  EXPECT_EQ(parseIsoTime(isoTime(at)), at);
  struct Case {
    const char* text;
    const char* read;  // as isoTime writes it back, or nullptr: refused
  };
  for (const Case& c :
       {Case{"2026-03-01", "2026-03-01T00:00:00.000Z"}, Case{"2026-03-01T12:34:56", "2026-03-01T12:34:56.000Z"},
        Case{"2026-03-01 12:34:56Z", "2026-03-01T12:34:56.000Z"},
        Case{"2026-03-01T12:34:56.5Z", "2026-03-01T12:34:56.500Z"}, Case{"2026-13-01", nullptr},
        Case{"2026-03-01T25:00:00", nullptr}, Case{"2026-03-01T12:34", nullptr}, Case{"yesterday", nullptr},
        Case{"2026-03-01T12:34:56Zjunk", nullptr}, Case{"", nullptr}}) {
    const auto parsed = parseIsoTime(c.text);
    if (c.read == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(isoTime(*parsed), c.read) << c.text;
    }
  }
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csvField("plain text"), "plain text");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(csvField(""), "");
}

TEST(MaskedConnection, HidesEveryFormOfThePassword) {
  struct Case {
    const char* given;
    const char* shown;
  };
  for (const Case& c : {
           Case{"postgresql://line:s3cret@db.example:5432/production",
                "postgresql://line:***@db.example:5432/production"},
           Case{"postgres://line@db/production", "postgres://line@db/production"},
           Case{"postgresql://line:p@ss:w@db/production", "postgresql://line:***@db/production"},
           Case{"postgresql://db/production?user=line&password=s3cret&sslmode=require",
                "postgresql://db/production?user=line&password=***&sslmode=require"},
           Case{"host=db user=line password=s3cret dbname=production",
                "host=db user=line password=*** dbname=production"},
           Case{"host=db password = 'it\\'s secret' dbname=p", "host=db password = *** dbname=p"},
           Case{"/var/lib/kvisp/line.db", "/var/lib/kvisp/line.db"},
       }) {
    EXPECT_EQ(maskedConnection(c.given), c.shown) << c.given;
  }
}

TEST(Events, CarryTheirVersionKindAndFields) {
  const Json start = runStartEvent({"1.0.3", "ZR4410PK", "rs232", "/dev/ttyUSB0", {"erase", "program"}});
  EXPECT_EQ(start["schema"], kEventSchema);
  EXPECT_EQ(start["event"], "run-start");
  EXPECT_EQ(start["operations"], Json::array({"erase", "program"}));
  const Json progress = progressEvent({"program", 50, 1024, 2048, 2.0});
  EXPECT_EQ(progress["rate"], 512.0);
  EXPECT_EQ(progressEvent({"program", 0, 0, 2048, 0.0})["rate"], 0.0);
  EXPECT_EQ(stepEndEvent("verify", 3, 5, 0.5)["result"], "fail");
  EXPECT_EQ(runEndEvent(7, {}, 1.0)["result"], "stopped");
  EXPECT_EQ(runEndEvent(0, {}, 1.0)["result"], "pass");
}

TEST(EventWriter, WritesWholeLinesEvenOfBytesThatAreNoText) {
  kv::test::TempDir dir;
  const std::string path = dir.file("events");
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  EventWriter writer(fileno(file));
  writer.write(warningEvent("bad byte \xff here"));
  std::fclose(file);
  const std::string line = kv::test::TempDir::read(path);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(Json::parse(line)["event"], "warning");
}

TEST(FileSha256, OfAKnownText) {
  kv::test::TempDir dir;
  EXPECT_EQ(fileSha256(dir.write("abc", "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(fileSha256(dir.file("missing")));
}

}  // namespace
}  // namespace kvisp::production
