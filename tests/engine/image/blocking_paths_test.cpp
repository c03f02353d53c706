// Nothing a path names may hang a call: a FIFO with nobody at its other end
// fails at once with 22 and the system's reason, for every call that opens a
// file; with a process at the other end it works as any file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "image_host.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/fifo_rescue.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using test::ImageHost;
using test::TempDir;

struct LoneFifoCase {
  const char* name;
  bool callReads;
  std::function<int(const char*)> call;  // the call's result, -1 for a void call
};

class LoneFifo : public ImageHost, public testing::WithParamInterface<LoneFifoCase> {};

TEST_P(LoneFifo, FailsAtOnceWith22) {
  TempDir dir;
  const std::string fifo = dir.file("lone");
  test::FifoRescue watch(fifo, GetParam().callReads);
  setByte(0, 0x12);
  const int result = GetParam().call(fifo.c_str());
  EXPECT_FALSE(watch.rescued()) << "the call waited for the FIFO's other end";
  EXPECT_NE(result, 1);
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_EQ(std::string(ispGetLastErrorDetail()).rfind(fifo + ": ", 0), 0U) << ispGetLastErrorDetail();
  EXPECT_FALSE(session().logFile.is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LoneFifo,
    testing::Values(LoneFifoCase{"parseHexFile", true, [](const char* p) { return ispParseHexFile(p); }},
                    LoneFifoCase{"parseElfFile", true, [](const char* p) { return ispParseElfFile(p); }},
                    LoneFifoCase{"writeHexFile", false, [](const char* p) { return ispWriteHexFile(0, 0, p, 0); }},
                    LoneFifoCase{"openLogFile", false,
                                 [](const char* p) {
                                   ispOpenLogFile(p);
                                   return -1;
                                 }}),
    [](const auto& info) { return info.param.name; });

class FifoWithAPeer : public ImageHost {};

// The writer is there before the load opens the FIFO and sends later: the
// load waits for what it sends, as for any slow file.
TEST_F(FifoWithAPeer, AHexFileComesThroughFromAWriter) {
  TempDir dir;
  const std::string fifo = dir.file("from-writer");
  test::FifoRescue watch(fifo, true);
  // A reader of the test's own lets the writer open without waiting.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::thread sender([writer] {
    const char text[] = ":0100000012ED\n:00000001FF\n";
    EXPECT_EQ(::write(writer, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    ::close(writer);
  });
  const int result = ispParseHexFile(fifo.c_str());
  sender.join();
  ::close(keeper);
  EXPECT_FALSE(watch.rescued());
  EXPECT_EQ(result, 1) << ispGetLastErrorMssg() << " " << ispGetLastErrorDetail();
  EXPECT_EQ(buffer(0, 1), std::vector<std::int32_t>{0x12});
}

TEST_F(FifoWithAPeer, TheLogGoesToAReader) {
  TempDir dir;
  const std::string fifo = dir.file("to-reader");
  test::FifoRescue watch(fifo, false);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ispOpenLogFile(fifo.c_str());
  ASSERT_TRUE(session().logFile.is_open()) << ispGetLastErrorDetail();
  ispDataLog("to the reader\n");
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got - 1), 14);
  EXPECT_STREQ(got, "to the reader\n");
  session().logFile.close();
  ::close(reader);
  EXPECT_FALSE(watch.rescued());
}

}  // namespace
}  // namespace kv
