#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "frame/error_manager.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "kvjniisp.h"

namespace kv {
namespace {

TEST(ErrorRegister, StartsAtPassWithDebugOff) {
  CerrorManager errors;
  EXPECT_EQ(errors.getLastError(), PASS);
  EXPECT_STREQ(errors.getLastErrorMssg(), "Pass");
  EXPECT_FALSE(errors.isDebugMode());
}

struct MessageCase {
  int code;
  const char* message;
};

class ErrorMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessages, LookupGivesTheStoredText) {
  CerrorManager errors;
  EXPECT_EQ(std::string(errors.getErrorMssgFromIdx(GetParam().code)), GetParam().message);
  errors.setError(GetParam().code);
  EXPECT_EQ(std::string(errors.getLastErrorMssg()), GetParam().message);
  EXPECT_EQ(errors.getLastError(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorMessages,
                         testing::Values(MessageCase{0, "Pass"},                        //
                                         MessageCase{26, "Verify device fail at "},     // trailing blank kept
                                         MessageCase{28, "Blank check fail at "},       //
                                         MessageCase{43, "Invalid CAN bitrate"},        // no full stop
                                         MessageCase{19, "Device protection is set."},  //
                                         MessageCase{20, "Device protection is set."},  //
                                         MessageCase{21, "Device protection is set."},  //
                                         MessageCase{58, "Java Virtual Machine error."}, MessageCase{59, "OCD error."},
                                         // outside the table, and the unassigned code
                                         MessageCase{49, "Unknown error code."}, MessageCase{60, "Unknown error code."},
                                         MessageCase{-1, "Unknown error code."},
                                         MessageCase{0x7fffffff, "Unknown error code."}));

TEST(ErrorRegister, ProtectionCodesShareATextButStayDistinct) {
  CerrorManager errors;
  errors.setError(DEVICE_PROTECTED_1);
  const std::string first = errors.getLastErrorMssg();
  errors.setError(DEVICE_PROTECTED_3);
  EXPECT_EQ(errors.getLastErrorMssg(), first);
  EXPECT_EQ(errors.getLastError(), DEVICE_PROTECTED_3);
}

TEST(ErrorRegister, TheListHoldsSixtyMessagesInCodeOrder) {
  CerrorManager errors;
  const auto& list = errors.getErrorVecPtr();
  ASSERT_EQ(list.size(), 60U);
  EXPECT_STREQ(list[9], "Cannot execute command.");
  EXPECT_STREQ(list[32], "Cannot execute command.");
  EXPECT_STREQ(list[54], "Could not load dynamic library.");
}

TEST(ErrorRegister, RaiseStoresThenThrowsTheSameCode) {
  auto& s = session();
  s.errorManager = std::make_unique<CerrorManager>();
  try {
    raise(COMMAND_NOT_FOUND);
    FAIL() << "raise returned";
  } catch (STATUS code) {
    EXPECT_EQ(code, COMMAND_NOT_FOUND);
  }
  EXPECT_EQ(ispGetLastError(), COMMAND_NOT_FOUND);
  try {
    raiseInt(CAN_NODE_CLOSED);
    FAIL() << "raiseInt returned";
  } catch (int code) {
    EXPECT_EQ(code, CAN_NODE_CLOSED);
  }
  EXPECT_STREQ(ispGetLastErrorMssg(), "The CAN node is closed.");
  s.errorManager.reset();
}

TEST(ErrorRegister, ADetailBelongsToTheCodeStoredWithIt) {
  auto& s = session();
  s.errorManager = std::make_unique<CerrorManager>();
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  setError(CANNOT_OPEN_FILE, "/tmp/x.hex: No such file or directory");
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Cannot open file.") << "the message stays as it is";
  EXPECT_STREQ(ispGetLastErrorDetail(), "/tmp/x.hex: No such file or directory");
  setError(CANNOT_OPEN_FILE);  // the same code, another failure: no stale reason
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  try {
    raise(ADDRESS_OUT_OF_RANGE, "address 0x10000");
    FAIL() << "raise returned";
  } catch (STATUS code) {
    EXPECT_EQ(code, ADDRESS_OUT_OF_RANGE);
  }
  EXPECT_EQ(lastErrorDetail(), "address 0x10000");
  setError(PASS);
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  EXPECT_EQ(systemReason("/dev/ttyX", ENOENT), "/dev/ttyX: No such file or directory");
  s.errorManager.reset();
}

TEST(ErrorRegister, CGettersBeforeAnyInit) {
  ASSERT_FALSE(session().errorManager);
  EXPECT_EQ(ispGetLastError(), 0);
  EXPECT_STREQ(ispGetLastErrorMssg(), "");
  EXPECT_STREQ(ispGetErrorMssgFromIdx(24), "Invalid HEX file checksum.");
  ASSERT_NE(ispGetErrorVecPtr(), nullptr);
  EXPECT_STREQ(ispGetErrorVecPtr()[15], "Cannot open port.");
  setError(TIMEOUT_ERROR);  // no register: nothing to store, nothing breaks
  EXPECT_EQ(ispGetLastError(), 0);
  setErrorDetail("nowhere to keep it");
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
}

}  // namespace
}  // namespace kv
