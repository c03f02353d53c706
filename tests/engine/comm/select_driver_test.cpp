// Hardware selection: which module each code loads from the search path, the
// message box and codes when it cannot, and the protocol-file step of the C
// door.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/comm_port.h"
#include "comm/select_driver.h"
#include "comm_fixture.h"
#include "frame/log.h"
#include "jni/java2c.h"
#include "support/capture.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

// Drives hardware selection by numeric code and checks what it leaves behind: the result, the last
// error, the recorded code and kind, the loaded module and its entry points. Two parameterised
// suites cover codes that load a module and modules that are refused; the plain tests cover
// unknown codes, the fallback to the shipped modules and the closing of the old module on
// reselection. The later tests use the JNI door, which turns a failure into a Java exception, and
// the C door, which adds a protocol step after the load and can therefore fail with a module in
// place. moduleFile gives an empty string when there is no port or no module.
std::string moduleFile() {
  const platform::Module* module = session().commPort ? session().commPort->module() : nullptr;
  return module ? module->path().filename().string() : "";
}

class SelectDriver : public CommTest {};

// One row of the Loads suite: the code to select, the kind the session must record for it and the
// bare file name of the module. Codes may share a file, as 2, 9, 10 and 11 do.
struct LoadCase {
  int code;
  HardwareKind kind;
  const char* file;
};

class Loads : public SelectDriver, public testing::WithParamInterface<LoadCase> {};

TEST_P(Loads, TheModuleOfTheCodeFromTheSearchPath) {
  const auto& c = GetParam();
  // The capture must start before the selection, because the message box text appears on
  // descriptor 2.
  CapturedFd err(2);
  // Starting from PASS proves that the selection itself stores CANNOT_LOAD_LIBRARY, even when it
  // succeeds. Callers must therefore judge by the returned value and not by the last error.
  test::setError(PASS);
  EXPECT_TRUE(test::selectDriver(c.code));
  EXPECT_EQ(err.take(), "") << "no message box";
  EXPECT_EQ(session().transports.hardwareCode, c.code);
  EXPECT_EQ(session().transports.hardwareKind, c.kind);
  EXPECT_EQ(moduleFile(), c.file);
  // The shipped modules use the same file names, so the directory is what shows that the search
  // path won.
  EXPECT_EQ(session().commPort->module()->path().parent_path(), moduleDir("scripted"));
  EXPECT_EQ(test::lastError(), CANNOT_LOAD_LIBRARY) << "selection never stores 0";
}

// The kind does not follow from a single split of the code range: 2 is USB, 3 to 8 are CAN with a
// file each, and 9 to 11 are USB again.
INSTANTIATE_TEST_SUITE_P(
    Codes, Loads,
    testing::Values(LoadCase{1, HARDWARE_RS232, "libKvRs232.so"}, LoadCase{2, HARDWARE_USB, "libKvLibUsbDfu.so"},
                    LoadCase{3, HARDWARE_CAN, "libKvCanRs232.so"}, LoadCase{4, HARDWARE_CAN, "libKvCanJanz.so"},
                    LoadCase{5, HARDWARE_CAN, "libKvCanVector.so"}, LoadCase{6, HARDWARE_CAN, "libKvCanIxxat.so"},
                    LoadCase{7, HARDWARE_CAN, "libKvCanPeak.so"}, LoadCase{8, HARDWARE_CAN, "libKvCanSystec.so"},
                    LoadCase{9, HARDWARE_USB, "libKvLibUsbDfu.so"}, LoadCase{10, HARDWARE_USB, "libKvLibUsbDfu.so"},
                    LoadCase{11, HARDWARE_USB, "libKvLibUsbDfu.so"}));

TEST_F(SelectDriver, UnknownCodesSelectNoHardwareAndShowNoBox) {
  // 0 and 12 lie just outside the known codes 1 to 11, and -1 covers a negative one.
  for (int code : {0, 12, -1}) {
    // Each round loads the serial module first, so that the failing selection has something to
    // unload.
    ASSERT_TRUE(test::selectDriver(1));
    CapturedFd err(2);
    EXPECT_FALSE(test::selectDriver(code));
    EXPECT_EQ(err.take(), "") << code;
    EXPECT_EQ(test::lastError(), HARDWARE_NOT_FOUND);
    // A rejected code is still recorded, while the kind falls back to HARDWARE_NONE.
    EXPECT_EQ(session().transports.hardwareCode, code);
    EXPECT_EQ(session().transports.hardwareKind, HARDWARE_NONE);
    EXPECT_FALSE((session().commPort->module() != nullptr)) << "the earlier module is unloaded";
    EXPECT_EQ(session().transports.rs232.entryPoints().read, nullptr) << "and its entry points forgotten";
  }
}

TEST_F(SelectDriver, TheSerialCodeFindsTheShippedModuleBesideTheEngine) {
  // With no search path set, the module can come only from the engine's side, which the directory
  // name kvisp confirms.
  DriverPath none(std::nullopt);
  ASSERT_TRUE(test::selectDriver(1));
  EXPECT_EQ(session().commPort->module()->path().parent_path().filename(), "kvisp");
  EXPECT_NE(session().transports.rs232.entryPoints().read, nullptr);
}

TEST_F(SelectDriver, EachUsbCodeFindsTheShippedModuleBesideTheEngine) {
  DriverPath none(std::nullopt);
  for (const int code : {2, 9, 10, 11}) {
    ASSERT_TRUE(test::selectDriver(code)) << code;
    EXPECT_EQ(session().commPort->module()->path().filename(), "libKvLibUsbDfu.so");
    EXPECT_EQ(session().commPort->module()->path().parent_path().filename(), "kvisp");
    EXPECT_NE(session().transports.usb.entryPoints().dfuGetStatus, nullptr);
  }
}

struct RefusedCase {
  const char* dirs;  // on the search path
  int code;
  HardwareKind kind;
  const char* box;
};

class Refused : public SelectDriver, public testing::WithParamInterface<RefusedCase> {};

// A module that lacks a needed function ends the selection with a box. The shipped module of the
// same name is not tried instead, unlike the case of a file that is no module at all.
TEST_P(Refused, ModulesShowTheirBoxAndLeave54) {
  const auto& c = GetParam();
  DriverPath path(moduleDir(c.dirs));
  CapturedFd err(2);
  EXPECT_FALSE(test::selectDriver(c.code));
  EXPECT_EQ(err.take(), std::string("KvJniIsp Message: ") + c.box + "\n");
  EXPECT_EQ(test::lastError(), CANNOT_LOAD_LIBRARY);
  EXPECT_EQ(session().transports.hardwareKind, c.kind) << "the kind is set before the load";
  EXPECT_FALSE((session().commPort->module() != nullptr));
  // Nothing of a refused module is left to call.
  EXPECT_FALSE(session().commPort->setDtrHigh());
  std::array<char, 4> text{};
  // The port object outlives the refused load, so calls on it must fail cleanly instead of
  // reaching a function of the unloaded module.
  EXPECT_FALSE(session().commPort->read(text, 1, '\0', 10));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Refused,
    testing::Values(RefusedCase{"lacking", 1, HARDWARE_RS232, "KvRs232.dll not found."},     // no SetRts
                    RefusedCase{"lacking", 11, HARDWARE_USB, "KvLibUsbDfu.dll not found."},  // no DfuGetState
                    RefusedCase{"lacking", 6, HARDWARE_CAN, "KvCanIxxat.dll not found."}));  // no CloseCAN

// An unusable file on the search path does not end the search: code 5 still succeeds, with the
// module that lies beside the engine.
TEST_F(SelectDriver, AFileThatIsNotAModuleIsPassedOverForTheShippedOne) {
  DriverPath path(moduleDir("broken"));
  ASSERT_TRUE(test::selectDriver(5));
  ASSERT_TRUE((session().commPort->module() != nullptr));
  EXPECT_EQ(session().commPort->module()->path().parent_path().filename(), "kvisp") << "beside the engine";
}

// Four selections give three closing calls. Choosing 3 closes the serial module with Close,
// choosing 9 closes the CAN module with CloseCAN, and choosing 0 closes the USB module with Close.
TEST_F(SelectDriver, ReselectionClosesTheOldModuleByItsOwnKind) {
  const std::string calls = testing::TempDir() + "kv-select-calls.txt";
  // The file is compared as a whole, so lines left by an earlier run would break the check.
  std::remove(calls.c_str());
  setenv("KV_TEST_CALLS_FILE", calls.c_str(), 1);
  ASSERT_TRUE(test::selectDriver(1));
  ASSERT_TRUE(test::selectDriver(3));
  ASSERT_TRUE(test::selectDriver(9));
  // The unknown code fails but still closes the USB module, which supplies the last of the three
  // lines.
  EXPECT_FALSE(test::selectDriver(0));
  unsetenv("KV_TEST_CALLS_FILE");
  std::ifstream in(calls);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Close\nCloseCAN\nClose\n");
  std::remove(calls.c_str());
}

TEST_F(SelectDriver, TheJniDoorRaisesOnFailureOnly) {
  Java_com_kavro_drev_Java2c_selectCommHardware(env(), nullptr, 12);
  EXPECT_EQ(takeJavaException(), "Hardware does not exist.");
  Java_com_kavro_drev_Java2c_selectCommHardware(env(), nullptr, 1);
  EXPECT_EQ(takeJavaException(), "");
  // The successful call leaves CANNOT_LOAD_LIBRARY stored and yet raises nothing, so the door
  // decides by the selection's result and not by the stored code.
  EXPECT_EQ(test::lastError(), CANNOT_LOAD_LIBRARY);
  {
    DriverPath path(moduleDir("lacking"));
    CapturedFd err(2);
    Java_com_kavro_drev_Java2c_selectCommHardware(env(), nullptr, 1);
    EXPECT_EQ(takeJavaException(), "Could not load dynamic library.");
  }
}

TEST_F(SelectDriver, CDoorNeedsTheKindsProtocolInTheList) {
  ispSetDebugMode(1);
  clearLog();
  // The list names a USB and a CAN protocol but none for RS232, so code 1 passes the load and
  // fails in the protocol step.
  session().protocolList = "USB_DFU_01 CAN_00";
  EXPECT_EQ(ispSelectCommHardware(1), 0);
  EXPECT_TRUE((session().commPort->module() != nullptr)) << "the module was loaded all the same";
  // The protocol step stores no code of its own here; this is the one that the successful load
  // left.
  EXPECT_EQ(test::lastError(), CANNOT_LOAD_LIBRARY);
  EXPECT_EQ(log(), "\n***** ispSelectCommHardware *****\n");

  EXPECT_EQ(ispSelectCommHardware(12), 0);
  EXPECT_EQ(test::lastError(), HARDWARE_NOT_FOUND);
}

std::string gCreated;

void JNICALL recordCreateProtocol(JNIEnv* e, jclass, jstring name) {
  const char* chars = e->GetStringUTFChars(name, nullptr);
  gCreated += std::string(chars) + "\n";
  e->ReleaseStringUTFChars(name, chars);
}

// The host's parse calls the native createProtocol: a stand-in here records
// the name, and the library's own natives are bound again afterwards.
TEST_F(SelectDriver, CDoorHasTheHostParseTheKindsProtocolAndStoresPass) {
  jclass java2c = env()->FindClass("com/kavro/drev/Java2c");
  ASSERT_NE(java2c, nullptr);
  JNINativeMethod stub{const_cast<char*>("createProtocol"), const_cast<char*>("(Ljava/lang/String;)V"),
                       reinterpret_cast<void*>(&recordCreateProtocol)};
  // The binding holds for the class in the whole virtual machine, so registerJava2cNatives must
  // run before the test ends. The checks in between are EXPECTs, which do not return early and so
  // cannot skip it.
  ASSERT_EQ(env()->RegisterNatives(java2c, &stub, 1), JNI_OK);
  gCreated.clear();
  session().protocolList = "CAN_00 RS232_I01 USB_DFU_01";
  test::setError(TIMEOUT_ERROR);
  EXPECT_EQ(ispSelectCommHardware(1), 1);
  // Selection alone never leaves 0, so PASS must come from the C door once the protocol step has
  // succeeded.
  EXPECT_EQ(test::lastError(), PASS);
  // Of the three listed names only the one for the selected kind is parsed, although it is not the
  // first.
  EXPECT_EQ(gCreated, "RS232_I01\n");
  jni::registerJava2cNatives(env());
  env()->DeleteLocalRef(java2c);
}

TEST_F(SelectDriver, CDoorReportsAFailingProtocolFile) {
  // The list must hold an RS232 protocol, or the door would fail before it reached the host's
  // parse method.
  session().protocolList = "RS232_I01";
  callVoidWithString(host_, "failOn", "parseXmlProtocolFile");
  CapturedFd err(2);  // the JVM describes the exception
  EXPECT_EQ(ispSelectCommHardware(1), 0);
  err.take();
  EXPECT_EQ(test::lastError(), JVM_ERROR);
}

}  // namespace
}  // namespace kv::test
