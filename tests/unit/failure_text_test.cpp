// The texts blankCheckMemory and verifyDevice throw: when the failing
// address is added, and when it is not.
#include <gtest/gtest.h>

#include "jni/failure.h"

namespace kv::jni {
namespace {

struct SuffixCase {
  const char* message;
  const char* blankCheck;
  const char* verify;
};

class FailureTexts : public testing::TestWithParam<SuffixCase> {};

TEST_P(FailureTexts, AddTheAddressByTheirOwnRule) {
  EXPECT_EQ(blankCheckFailureText(GetParam().message, "1F40"), GetParam().blankCheck);
  EXPECT_EQ(verifyFailureText(GetParam().message, "1F40"), GetParam().verify);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FailureTexts,
    testing::Values(SuffixCase{"Blank check fail at ", "Blank check fail at 0x1F40", "Blank check fail at 0x1F40"},
                    SuffixCase{"Verify device fail at ", "Verify device fail at ", "Verify device fail at 0x1F40"},
                    SuffixCase{"Timeout error.", "Timeout error.", "Timeout error."},
                    // A verify adds the address to any message but a time-out's.
                    SuffixCase{"Reading error.", "Reading error.", "Reading error.0x1F40"},
                    // The blank check's rule is the exact text, blank included.
                    SuffixCase{"Blank check fail at", "Blank check fail at", "Blank check fail at0x1F40"}));

}  // namespace
}  // namespace kv::jni
