/*
 * Exercises the error register in two ways: on a CerrorManager of the test's own, and through the
 * isp C getters, which answer from the manager held in the shared session. Session tests install a
 * manager first, store codes by setting or raising them, read them back, and reset the pointer at
 * the end. That reset matters because the last test starts by asserting that the session has no
 * manager.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "frame/error_manager.h"
#include "kvjniisp.h"
#include "session/session.h"
#include "support/session_access.h"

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

// Reads the text by both routes, by index and through the stored code. A code without a message is
// still stored as given: 0x7fffffff comes back from getLastError unchanged while its text is
// "Unknown error code."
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

// The first text is copied into a string, so the comparison is of characters and does not depend
// on both codes sharing one pointer.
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
  // Sixty entries make 59 the last valid index, which is why the table above expects code 60 to be
  // unknown. The assertion also guards the indexing below.
  ASSERT_EQ(list.size(), 60U);
  EXPECT_STREQ(list[9], "Cannot execute command.");
  EXPECT_STREQ(list[32], "Cannot execute command.");
  EXPECT_STREQ(list[54], "Could not load dynamic library.");
}

// Both forms of raising store the code before they throw, so it can still be read once the
// exception is caught. They differ in Failure::form, status against plainInt.
TEST(ErrorRegister, RaiseStoresThenThrowsTheSameCode) {
  auto& s = session();
  s.errorManager = std::make_unique<CerrorManager>();
  try {
    test::raise(COMMAND_NOT_FOUND);
    FAIL() << "raise returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, COMMAND_NOT_FOUND);
    EXPECT_EQ(failure.form, Failure::Form::status);
  }
  EXPECT_EQ(ispGetLastError(), COMMAND_NOT_FOUND);
  try {
    test::raiseInt(CAN_NODE_CLOSED);
    FAIL() << "raiseInt returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, CAN_NODE_CLOSED);
    EXPECT_EQ(failure.form, Failure::Form::plainInt);
  }
  EXPECT_STREQ(ispGetLastErrorMssg(), "The CAN node is closed.");
  s.errorManager.reset();
}

TEST(ErrorRegister, ADetailBelongsToTheCodeStoredWithIt) {
  auto& s = session();
  s.errorManager = std::make_unique<CerrorManager>();
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  test::setError(CANNOT_OPEN_FILE, "/tmp/x.hex: No such file or directory");
  EXPECT_EQ(ispGetLastError(), CANNOT_OPEN_FILE);
  EXPECT_STREQ(ispGetLastErrorMssg(), "Cannot open file.") << "the message stays as it is";
  EXPECT_STREQ(ispGetLastErrorDetail(), "/tmp/x.hex: No such file or directory");
  test::setError(CANNOT_OPEN_FILE);  // the same code, another failure: no stale reason
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  try {
    test::raise(ADDRESS_OUT_OF_RANGE, "address 0x10000");
    FAIL() << "raise returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ADDRESS_OUT_OF_RANGE);
  }
  // Raising with a detail stores it just as setError does, and it outlives the exception.
  EXPECT_EQ(test::lastErrorDetail(), "address 0x10000");
  // Storing PASS without a detail clears the previous one too.
  test::setError(PASS);
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
  // systemReason puts its subject, a colon and the system's text for the errno value together; it
  // needs no register.
  EXPECT_EQ(systemReason("/dev/ttyX", ENOENT), "/dev/ttyX: No such file or directory");
  s.errorManager.reset();
}

// Without a manager the last code reads as 0 and its text and detail as empty strings, not null.
// Lookups by index and the message list still work, since they do not depend on a stored error.
TEST(ErrorRegister, CGettersBeforeAnyInit) {
  ASSERT_FALSE(session().errorManager);
  EXPECT_EQ(ispGetLastError(), 0);
  EXPECT_STREQ(ispGetLastErrorMssg(), "");
  EXPECT_STREQ(ispGetErrorMssgFromIdx(24), "Invalid HEX file checksum.");
  ASSERT_NE(ispGetErrorVecPtr(), nullptr);
  EXPECT_STREQ(ispGetErrorVecPtr()[15], "Cannot open port.");
  test::setError(TIMEOUT_ERROR);  // no register: nothing to store, nothing breaks
  EXPECT_EQ(ispGetLastError(), 0);
  session().report.setErrorDetail("nowhere to keep it");
  EXPECT_STREQ(ispGetLastErrorDetail(), "");
}

}  // namespace
}  // namespace kv
