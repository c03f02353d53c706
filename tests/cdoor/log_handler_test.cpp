// ispSetLogHandler: a C host that takes the library's text itself gets each
// log text and each line for the user, in order, and nothing reaches
// standard output; the log file still gets the log; a null handler gives
// standard output back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvjniisp.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using Texts = std::vector<std::pair<int, std::string>>;

void collect(void* context, int kind, const char* text) { static_cast<Texts*>(context)->emplace_back(kind, text); }

bool has(const Texts& texts, int kind, const std::string& text) {
  for (const auto& [k, t] : texts) {
    if (k == kind && t == text) return true;
  }
  return false;
}

TEST(CDoorLogHandler, TakesTheLogAndTheUsersLinesInsteadOfStandardOutput) {
  Texts texts;
  kv::test::TempDir dir;
  const std::string log = dir.file("log.txt");
  ispSetLogHandler(collect, &texts);  // before init, as a host sets it up
  ASSERT_EQ(ispInit(), 1);
  ispOpenLogFile(log.c_str());
  kv::test::CapturedFd out(1);
  ispSetDebugMode(1);
  EXPECT_EQ(ispSelectDevice("ZR4410PK"), 1);
  ispDataLog("a host's line\n");
  // An ELF file that is not there: the loader's line for the user.
  EXPECT_EQ(ispParseElfFile("/nonexistent/kv.elf"), 0);
  ispSetDebugMode(0);
  EXPECT_EQ(out.take(), "");
  EXPECT_TRUE(has(texts, ISP_LOG_TEXT, "Debug Mode ON\n"));
  EXPECT_TRUE(has(texts, ISP_LOG_TEXT, "a host's line\n"));
  EXPECT_TRUE(has(texts, ISP_LOG_CONSOLE, "Can't open input file \"/nonexistent/kv.elf\"\n"));
  // The banners come as the library writes them, in its order.
  std::string logged;
  for (const auto& [kind, text] : texts) {
    if (kind == ISP_LOG_TEXT) logged += text;
  }
  const auto device = logged.find("\n***** ispSelectDevice ZR4410PK *****\n");
  ASSERT_NE(device, std::string::npos) << logged;
  EXPECT_LT(device, logged.find("a host's line\n"));
  // The log file has the log, not the lines for the user.
  const std::string file = kv::test::TempDir::read(log);
  EXPECT_NE(file.find("***** ispSelectDevice ZR4410PK *****"), std::string::npos) << file;
  EXPECT_EQ(file.find("Can't open input file"), std::string::npos);

  // Without the handler the text goes to standard output again.
  ispSetLogHandler(nullptr, nullptr);
  const std::size_t before = texts.size();
  kv::test::CapturedFd again(1);
  ispDataLog("to standard output\n");
  EXPECT_EQ(again.take(), "to standard output\n");
  EXPECT_EQ(texts.size(), before);
  ispExit();
}

}  // namespace
