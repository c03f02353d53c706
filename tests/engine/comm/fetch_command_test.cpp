// The command-table access, as the serial open first uses it.
#include <gtest/gtest.h>

#include <string>

#include "comm_fixture.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

class FetchCommand : public CommTest {};

TEST_F(FetchCommand, GivesTheTextAndTheReplyLength) {
  putCommand(host_, "sync", "U", 1);
  std::string command;
  std::int32_t length = 0;
  test::fetchCommand("sync", command, length);
  EXPECT_EQ(command, "U");
  EXPECT_EQ(length, 1);
}

// The name is put before it is removed, so it is missing whatever table the host started with. The
// values "kept" and 7 would show any write to the outputs before the throw.
TEST_F(FetchCommand, AMissingNameThrowsAndKeeps14) {
  putCommand(host_, "sync", "U", 1);
  removeCommand(host_, "sync");
  std::string command = "kept";
  std::int32_t length = 7;
  EXPECT_EQ(test::thrownForm([&] { test::fetchCommand("sync", command, length); }), Failure::Form::status);
  EXPECT_EQ(test::lastError(), COMMAND_NOT_FOUND);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Command does not exist.");
  EXPECT_EQ(command, "kept");
  EXPECT_EQ(length, 7);
}

TEST_F(FetchCommand, WithoutAVirtualMachineLeavesTheOutputsAlone) {
  // The pointer is taken out of the session for the one call and put back before the checks.
  // EXPECT_NO_THROW carries on after a failure, so the restoring line is reached even then.
  JavaVM* vm = std::exchange(session().javaVm, nullptr);
  std::string command = "as given";
  std::int32_t length = 3;
  EXPECT_NO_THROW(test::fetchCommand("stop_bit", command, length));
  session().javaVm = vm;
  EXPECT_EQ(command, "as given");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(test::lastError(), PASS);
}

}  // namespace
}  // namespace kv::test
