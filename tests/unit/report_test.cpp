// The log as every layer reaches it through the report: banners only in
// debug mode, text unchanged, and another sink taking everything from the
// moment a door installs it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "frame/report.h"
#include "support/ground.h"

namespace kv::test {
namespace {

struct Recorder final : LogSink {
  bool log(std::string_view text) override {
    logged += text;
    return true;
  }
  void console(std::string_view text) override { shown += text; }
  std::string logged;
  std::string shown;
};

TEST(Report, AnInstalledSinkTakesTheLogAndTheConsoleUnchanged) {
  Ground ground;
  Recorder recorder;
  ground.report.setSink(recorder);
  ground.report.logBanner("***** ispSyncTarget *****");
  EXPECT_EQ(recorder.logged, "") << "no banner without debug mode";
  ground.errors->setDebugMode(true);
  ground.report.logBanner("***** ispSyncTarget *****");
  ground.report.setError(CANNOT_OPEN_FILE, "/tmp/x: No such file or directory");
  ground.report.console("Programming memory");
  EXPECT_EQ(recorder.logged, "\n***** ispSyncTarget *****\nError 22: /tmp/x: No such file or directory\n");
  EXPECT_EQ(recorder.shown, "Programming memory");
}

}  // namespace
}  // namespace kv::test
