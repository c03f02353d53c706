// The record store and its serial pools, the same cases on a SQLite file and
// on a PostgreSQL server of the test's own.
#include <gtest/gtest.h>

#include <set>

#include "production/pg_fixture.h"
#include "production/store.h"
#include "support/temp_dir.h"

namespace kvisp::production {
namespace {

enum class Kind { sqlite, postgres };

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::sqlite) {
      location_ = dir_.file("line.db");
      return;
    }
    if (!kv::test::pgServer()) GTEST_SKIP() << kv::test::pgUnavailable();
    location_ = *kv::test::pgServer();
    auto db = openDatabase(location_);
    for (const char* table : {"kvisp_record_steps", "kvisp_serial_numbers", "kvisp_records", "kvisp_serial_pools"}) {
      db->execute(std::string("DROP TABLE IF EXISTS ") + table, {});
    }
  }

  static Record record(std::string station, std::string part, std::string result, SystemClock::time_point at) {
    Record r;
    r.time = at;
    r.station = std::move(station);
    r.part = std::move(part);
    r.result = std::move(result);
    r.status = r.result == "pass" ? 0 : 5;
    r.port = "/dev/ttyUSB0";
    r.hardware = "rs232";
    r.steps = {{"erase", "pass", 0.25}, {"program", "pass", 1.5}, {"verify", r.result, 0.75}};
    return r;
  }

  static SerialPool pool(std::string name, std::string rule, std::int64_t start = 1000, std::int64_t step = 1) {
    SerialPool p;
    p.name = std::move(name);
    p.start = start;
    p.step = step;
    p.address = 0x7FF0;
    p.onFailure = std::move(rule);
    return p;
  }

  kv::test::TempDir dir_;
  std::string location_;
};

const auto kMarch1 = *parseIsoTime("2026-03-01T08:00:00Z");
const auto kMarch2 = *parseIsoTime("2026-03-02T08:00:00Z");

TEST_P(StoreTest, RecordsComeBackWholeAndFiltered) {
  Store store(location_);
  Record failed = record("line-1/a", "ZR4410PK", "fail", kMarch1);
  failed.failure = {26, "Verify device fail at ", "at 0x00A5: read 0x12, expected 0x34"};
  failed.imageSha256 = "ab12";
  failed.signature = "1E 51 FF 03 ";
  store.append(failed);
  store.append(record("line-1/b", "ZR4410PK", "pass", kMarch2));
  // Outside text that would change a pasted statement is only a value.
  store.append(record("x'); DROP TABLE kvisp_records; --", "VX3256CM", "pass", kMarch2));

  const auto all = store.records({});
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[0].failure.detail, failed.failure.detail);
  EXPECT_EQ(all[0].signature, "1E 51 FF 03 ");
  EXPECT_EQ(all[0].time, kMarch1);
  ASSERT_EQ(all[0].steps.size(), 3U);
  EXPECT_EQ(all[0].steps[2].name, "verify");
  EXPECT_EQ(all[0].steps[2].result, "fail");
  EXPECT_DOUBLE_EQ(all[0].steps[1].seconds, 1.5);
  EXPECT_EQ(all[2].station, "x'); DROP TABLE kvisp_records; --");

  struct Case {
    RecordFilter filter;
    std::vector<std::string> stations;
  };
  const std::vector<Case> cases = {
      {{.since = kMarch2}, {"line-1/b", "x'); DROP TABLE kvisp_records; --"}},
      {{.until = kMarch2}, {"line-1/a"}},
      {{.station = "line-1/b"}, {"line-1/b"}},
      {{.part = "VX3256CM"}, {"x'); DROP TABLE kvisp_records; --"}},
      {{.result = "fail"}, {"line-1/a"}},
      {{.part = "ZR4410PK", .result = "pass"}, {"line-1/b"}},
      {{.station = "nobody"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : store.records(c.filter)) {
      got.push_back(r.station);
      EXPECT_EQ(r.steps.size(), 3U) << "each record keeps its own steps";
    }
    EXPECT_EQ(got, c.stations);
  }
}

TEST_P(StoreTest, ANumberIsUsedOnlyByADeviceThatPassed) {
  Store store(location_);
  store.addPool(pool("reissued", "reissue", 1000, 10));
  store.addPool(pool("spoiled", "spoil"));
  EXPECT_THROW(store.addPool(pool("spoiled", "spoil")), StoreError);
  EXPECT_THROW(store.allocate("no-such-pool", "a", processHolder()), StoreError);

  const std::string me = processHolder();
  // Reissue: a failed device's number is the next one drawn.
  const Allocation first = store.allocate("reissued", "a", me);
  EXPECT_EQ(first.value, 1000);
  const Allocation second = store.allocate("reissued", "b", me);
  EXPECT_EQ(second.value, 1010);
  Record failed = record("a", "ZR4410PK", "fail", kMarch1);
  failed.serial = first.value;
  const std::int64_t failedId = store.append(failed, Settlement{first, false});
  EXPECT_EQ(store.allocate("reissued", "c", me).value, 1000);
  store.settle({second, true});
  EXPECT_EQ(store.counts("reissued").used, 1);
  EXPECT_EQ(store.counts("reissued").reserved, 1);
  // A number settles once.
  EXPECT_THROW(store.settle({second, true}), StoreError);
  // The failed device's record is kept, with its number.
  EXPECT_EQ(store.records({.serial = 1000}).at(0).id, failedId);

  // Spoil: never drawn again.
  const Allocation spoilt = store.allocate("spoiled", "a", me);
  store.settle({spoilt, false});
  EXPECT_EQ(store.allocate("spoiled", "a", me).value, spoilt.value + 1);
  const PoolCounts counts = store.counts("spoiled");
  EXPECT_EQ(counts.spoiled, 1);
  EXPECT_EQ(counts.reserved, 1);
}

TEST_P(StoreTest, ANumberHeldByARunThatEndedFollowsThePoolsRule) {
  Store store(location_);
  store.addPool(pool("reissued", "reissue"));
  store.addPool(pool("spoiled", "spoil"));
  // A holder of this machine whose process is gone, and one of another machine.
  const std::string me = processHolder();
  const std::string gone = me.substr(0, me.rfind('/')) + "/1";
  const std::string elsewhere = "another-machine/1/1";
  EXPECT_TRUE(holderEnded(gone));
  EXPECT_FALSE(holderEnded(me));
  EXPECT_FALSE(holderEnded(elsewhere));
  for (const char* name : {"reissued", "spoiled"}) {
    EXPECT_EQ(store.allocate(name, "b", elsewhere).value, 1000);
    EXPECT_EQ(store.allocate(name, "a", gone).value, 1001);
  }
  EXPECT_EQ(store.allocate("reissued", "c", me).value, 1001);
  EXPECT_EQ(store.allocate("spoiled", "c", me).value, 1002);
  EXPECT_EQ(store.counts("spoiled").spoiled, 1);
  EXPECT_EQ(store.counts("spoiled").reserved, 2);
  EXPECT_EQ(store.counts("reissued").reserved, 2);
}

TEST_P(StoreTest, PoolsRefuseWhatSerializeCannotWrite) {
  Store store(location_);
  SerialPool p = pool("p", "reissue");
  for (auto change : {+[](SerialPool& x) { x.step = 0; }, +[](SerialPool& x) { x.start = -1; },
                      +[](SerialPool& x) { x.radix = 8; }, +[](SerialPool& x) { x.format = "bcd"; },
                      +[](SerialPool& x) { x.onFailure = "keep"; }, +[](SerialPool& x) { x.name.clear(); }}) {
    SerialPool bad = p;
    change(bad);
    EXPECT_THROW(store.addPool(bad), StoreError);
  }
  // The last number there is.
  SerialPool edge = pool("edge", "spoil", INT64_MAX, 1);
  store.addPool(edge);
  EXPECT_EQ(store.allocate("edge", "a", processHolder()).value, INT64_MAX);
  EXPECT_THROW(store.allocate("edge", "a", processHolder()), StoreError);
}

TEST(SerialText, InThePoolsRadix) {
  SerialPool p;
  EXPECT_EQ(serialText(p, 1234), "1234");
  p.radix = 16;
  EXPECT_EQ(serialText(p, 0xABCD), "ABCD");
}

TEST(SqliteStore, ANewFileIsInWalMode) {
  kv::test::TempDir dir;
  Store store(dir.file("line.db"));
  auto db = openDatabase(dir.file("line.db"));
  EXPECT_EQ(db->query("PRAGMA journal_mode", {}).at(0).at(0), "wal");
}

TEST(SqliteStore, AStoreThatCannotOpenSaysWhere) {
  try {
    Store store("/nonexistent-dir/line.db");
    FAIL() << "opened";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/line.db"), std::string::npos) << e.what();
  }
}

TEST(PostgresStore, AFailedConnectionNeverShowsThePassword) {
  try {
    Store store("postgresql://line:s3cret@/production?host=/nonexistent-dir&connect_timeout=2");
    FAIL() << "connected";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("line:***@"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Kind::sqlite, Kind::postgres),
                         [](const auto& info) { return info.param == Kind::sqlite ? "sqlite" : "postgres"; });

}  // namespace
}  // namespace kvisp::production
