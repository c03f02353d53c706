// The log sink's front doors: host text, debug mode, the log file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "comm_fixture.h"
#include "frame/log.h"
#include "jni/java2c.h"
#include "support/capture.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

// Reads the bytes as they are stored; a file that cannot be opened gives an empty text.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class JavaLog : public CommTest {};

TEST_F(JavaLog, HostTextGoesOutUnchangedWhateverTheDebugMode) {
  ispDataLog("no line break");
  ispDataLog("two\nlines\n");
  // A null text adds nothing to the log.
  ispDataLog(nullptr);
  EXPECT_EQ(log(), "no line breaktwo\nlines\n");
  EXPECT_FALSE(test::debugMode());
}

TEST_F(JavaLog, DebugModeStartsWithTheRunningLine) {
  ispSetDebugMode(1);
  EXPECT_TRUE(test::debugMode());
  const std::string text = log();
  EXPECT_TRUE(std::regex_match(
      text, std::regex("Running Drev on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                       "[0-9]{4}\n\n")))
      << text;
  // Debug mode is switched on in each round, so it is the tested value that switches it off: 2 and
  // -1 count as off, just as 0 does.
  for (int other : {0, 2, -1}) {
    ispSetDebugMode(1);
    ispSetDebugMode(other);
    EXPECT_FALSE(test::debugMode()) << other;
  }
  clearLog();
  Java_com_kavro_drev_Java2c_setDebugMode(env(), nullptr, JNI_TRUE);
  EXPECT_TRUE(test::debugMode());
  EXPECT_EQ(log().rfind("Running Drev on ", 0), 0u);
  Java_com_kavro_drev_Java2c_setDebugMode(env(), nullptr, JNI_FALSE);
  EXPECT_FALSE(test::debugMode());
}

TEST_F(JavaLog, BannersAppearOnlyInDebugMode) {
  EXPECT_EQ(ispSetTimeout(15, 1), 1);
  EXPECT_EQ(log(), "");
  ispSetDebugMode(1);
  clearLog();
  EXPECT_EQ(ispSetTimeout(15, 1), 1);
  // Five seconds is below the minimum and is refused, yet its banner is there: the banner is
  // written before the value is checked.
  EXPECT_EQ(ispSetTimeout(5, 0), 0);
  EXPECT_EQ(log(), "\n***** ispSetTimeout 15 1 *****\n\n***** ispSetTimeout 5 0 *****\n");
}

TEST_F(JavaLog, AFailingHostLogFailsTheEntryWith58) {
  ispSetDebugMode(1);
  callVoidWithString(host_, "failOn", "dataLog");
  CapturedFd err(2);  // the JVM describes the exception
  // Fifteen seconds is a valid time-out; the entry fails because its banner cannot be logged.
  // ispDataLog returns nothing, so the register is where its failure shows.
  EXPECT_EQ(ispSetTimeout(15, 1), 0);
  ispDataLog("lost");
  err.take();
  EXPECT_EQ(test::lastError(), JVM_ERROR);
  // Debug mode is still on, and the fixture's destructor calls ispExit, which logs a banner
  // through this host.
  callVoid(host_, "clearFailures");
}

TEST_F(JavaLog, FileLoggingIsTheHostsSwitch) {
  EXPECT_EQ(ispSetLogEnabled(true), 1);
  EXPECT_EQ(callInt(host_, "lastFileLogging"), 1);
  EXPECT_EQ(ispSetLogEnabled(false), 1);
  EXPECT_EQ(callInt(host_, "lastFileLogging"), 0);
  // The host throws instead of switching, and the entry turns that into 0 and the register's JVM
  // code.
  callVoidWithString(host_, "failOn", "useFileLogging");
  CapturedFd err(2);
  EXPECT_EQ(ispSetLogEnabled(true), 0);
  err.take();
  EXPECT_EQ(test::lastError(), JVM_ERROR);
}

class StdoutLog : public CommTest {
 protected:
  // Without the host's dataLog the log text goes to standard output.
  StdoutLog() : CommTest(false) {}
};

TEST_F(StdoutLog, GoesToStandardOutputAndTheLogFile) {
  const std::string first = testing::TempDir() + "kv-log-first.txt";
  const std::string second = testing::TempDir() + "kv-log-second.txt";
  {
    // Content from before shows that opening a log file replaces what it held: none of it is left
    // in the final comparison.
    std::ofstream old(first);
    old << "earlier content\n";
  }
  CapturedFd out(1);
  ispOpenLogFile(first.c_str());
  ispSetDebugMode(1);
  ispDataLog("one");
  // A second open closes the first file and starts the new one.
  ispOpenLogFile(second.c_str());
  ispDataLog("two");
  EXPECT_EQ(ispSetTimeout(10, 0), 1);
  ispExit();
  // Host text gets no line break, hence "onetwo"; a banner brings its own break in front and one
  // behind, which leaves a blank line between two banners.
  EXPECT_EQ(out.take(), "Debug Mode ON\nonetwo\n***** ispSetTimeout 10 0 *****\n\n***** ispExit *****\n");
  EXPECT_EQ(fileText(first), "Debug Mode ON\none");
  // The exit banner is in the file too, so ispExit writes it before it closes the log.
  EXPECT_EQ(fileText(second), "two\n***** ispSetTimeout 10 0 *****\n\n***** ispExit *****\n");
  EXPECT_FALSE(session().logFile.is_open()) << "debug-mode exit closes the file";
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// A file that cannot be opened leaves the log closed and says why, in the
// register and, in debug mode, in the log itself.
TEST_F(StdoutLog, AFileThatCannotBeOpenedStores22WithTheReason) {
  // The directory does not exist, so the open fails even for a user who may write anywhere in the
  // temporary directory.
  const std::string path = testing::TempDir() + "kv-no-such-dir/log.txt";
  CapturedFd out(1);
  ispSetDebugMode(1);
  ispOpenLogFile(path.c_str());
  const std::string said = out.take();
  EXPECT_FALSE(session().logFile.is_open());
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(ispGetLastErrorDetail(), path + ": No such file or directory");
  EXPECT_EQ(said, "Debug Mode ON\nError 22: " + path + ": No such file or directory\n");
  // With debug mode off, the ispExit in the fixture's destructor writes no banner.
  ispSetDebugMode(0);
}

// Before init (here: after ispExit) the void function does nothing at all.
TEST_F(StdoutLog, BeforeInitTheFileIsLeftAlone) {
  const std::string path = testing::TempDir() + "kv-log-before-init.txt";
  {
    std::ofstream old(path);
    old << "earlier content\n";
  }
  // The file has content that a truncating open would lose, so its text shows whether the call
  // touched it.
  ispExit();
  ispOpenLogFile(path.c_str());
  EXPECT_FALSE(session().logFile.is_open());
  EXPECT_EQ(fileText(path), "earlier content\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kv::test
