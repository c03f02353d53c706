// createProtocol's table, and the synchronisation entry points of both doors.
#include <gtest/gtest.h>

#include <typeinfo>

#include "session/session.h"

#include "jni/java2c.h"
#include "kvjniisp.h"
#include "protocol/can/can_00.h"
#include "protocol/can/can_01.h"
#include "protocol/can/can_02.h"
#include "protocol/rs232/rs232_i00.h"
#include "protocol/rs232/rs232_i02.h"
#include "protocol/rs232/rs232_s00.h"
#include "protocol/usb/usb_dfu_00.h"
#include "protocol/usb/usb_dfu_01.h"
#include "protocol/usb/usb_dfu_02.h"
#include "serial_rig.h"
#include "support/capture.h"
#include "support/jvm.h"

namespace kv::test {
namespace {

// Holding a pointer to the type_info is fine because typeid objects live until the program ends.
struct NameCase {
  const char* name;
  const std::type_info* engine;
};

class ProtocolNames : public testing::TestWithParam<NameCase> {};

TEST_P(ProtocolNames, CreateTheirEngineClass) {
  jobject host = startSession();
  // Creating a different engine first shows that the second call replaces it and does not keep
  // what is there.
  createProtocol("RS232_S00");  // an earlier engine, replaced
  createProtocol(GetParam().name);
  ASSERT_NE(session().protocol, nullptr);
  const Cprotocol& engine = *session().protocol;
  // typeid on a reference to a polymorphic class gives the object's real class, and the match is
  // exact. A dynamic_cast would also accept a derived engine. RS232_I01 and RS232_S01 to RS232_S04
  // share the class of their family's 00 protocol.
  EXPECT_EQ(typeid(engine), *GetParam().engine);
  endSession();
  env()->DeleteGlobalRef(host);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProtocolNames,
    testing::Values(NameCase{"RS232_I00", &typeid(RS232_I00)}, NameCase{"RS232_I01", &typeid(RS232_I00)},
                    NameCase{"RS232_I02", &typeid(RS232_I02)}, NameCase{"RS232_S00", &typeid(RS232_S00)},
                    NameCase{"RS232_S01", &typeid(RS232_S00)}, NameCase{"RS232_S02", &typeid(RS232_S00)},
                    NameCase{"RS232_S03", &typeid(RS232_S00)}, NameCase{"RS232_S04", &typeid(RS232_S00)},
                    NameCase{"USB_DFU_00", &typeid(USB_DFU_00)}, NameCase{"USB_DFU_01", &typeid(USB_DFU_01)},
                    NameCase{"USB_DFU_02", &typeid(USB_DFU_02)}, NameCase{"CAN_00", &typeid(CAN_00)},
                    NameCase{"CAN_01", &typeid(CAN_01)}, NameCase{"CAN_02", &typeid(CAN_02)}));

TEST(CreateProtocol, AnUnknownNameShowsTheBoxAndLeavesNoEngine) {
  jobject host = startSession();
  // The names are near misses: wrong case, a number past the last, one character short, a trailing
  // blank, and nothing at all. Matching must be exact. An engine is created before each one, so
  // the null check shows that it was removed.
  for (const char* name : {"rs232_s00", "RS232_S05", "usb_dfu_00", "USB_DFU_03", "RS232_I0", "RS232_I00 ", ""}) {
    createProtocol("RS232_I02");
    CapturedFd err(2);
    Java_com_kavro_drev_Java2c_createProtocol(env(), nullptr, env()->NewStringUTF(name));
    EXPECT_EQ(err.take(), "Error Message: Unknown protocol found in Java2c_createProtocol\n") << name;
    EXPECT_EQ(session().protocol, nullptr) << name;
  }
  CapturedFd err(2);
  // A null name must print something and return without leaving a Java exception pending, which
  // would disturb later JNI calls.
  Java_com_kavro_drev_Java2c_createProtocol(env(), nullptr, nullptr);
  EXPECT_NE(err.take(), "");
  EXPECT_EQ(takeJavaException(), "");
  endSession();
  env()->DeleteGlobalRef(host);
}

TEST_F(SerialRig, BothDoorsSynchroniseThroughTheEngine) {
  startScripted("RS232_I01", "ZR4410PK");
  // The target answers the synchronisation by repeating the U. A small u does not count, so the
  // second attempt ends in a timeout.
  script().answer("U");
  EXPECT_EQ(ispSyncTarget(), 1);
  script().answer("u");
  EXPECT_EQ(Java_com_kavro_drev_Java2c_syncTarget(env(), nullptr), JNI_FALSE);
  // The C door reports only 0 or 1, while the Java door also throws, with the session's own
  // message for the stored code.
  EXPECT_EQ(takeJavaException(), session().errorManager->getLastErrorMssg());
  EXPECT_EQ(storedCode(), TIMEOUT_ERROR);

  // Without an engine the call fails with its own code, which replaces the timeout stored just
  // before.
  session().protocol.reset();
  EXPECT_EQ(ispSyncTarget(), 0);
  EXPECT_EQ(storedCode(), PROTOCOL_NOT_FOUND);
}

}  // namespace
}  // namespace kv::test
