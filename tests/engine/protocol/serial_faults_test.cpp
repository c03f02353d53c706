// The failures of the serial engines, each reproduced by the simulated boot
// loader's answer and reported with its code.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <tuple>

#include "comm/comm_port.h"
#include "serial_rig.h"
#include "support/session_access.h"

namespace kv::test {
namespace {

using Fault = sim::SerialBootLoader::Fault;

struct FaultCase {
  const char* what;
  const char* protocol;
  const char* part;
  Fault fault;
  int code;  // PASS: the operation goes through
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class SerialFaults : public SerialRig, public testing::WithParamInterface<FaultCase> {
 protected:
  void tell(Fault fault) {
    line().withModel([&](sim::TargetModel&) {
      model().answerNext(fault);
      return 0;
    });
  }
};

// A command exchange: the I series' page selection, the S series' security
// level (both read one line within 1000 ms), reported as a result.
TEST_P(SerialFaults, ACommandReportsTheAnswersCode) {
  const auto& c = GetParam();
  startSimulated(c.protocol, c.part);
  tell(c.fault);
  const bool done = c.protocol[6] == 'I' ? engine().selectPage(0) : engine().setSecurityLevel(test::memory(), 1) == 1;
  EXPECT_EQ(done, c.code == PASS);
  EXPECT_EQ(storedCode(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialFaults,
    testing::Values(
        FaultCase{"I checksum", "RS232_I01", "ZR4410PK", Fault::checksumError, CHECKSUM_ERROR},
        FaultCase{"I write protection", "RS232_I01", "ZR4410PK", Fault::writeProtection, DEVICE_PROTECTED_1},
        FaultCase{"I read-write protection", "RS232_I02", "VX3256CM", Fault::readWriteProtection, DEVICE_PROTECTED_2},
        FaultCase{"I driver error", "RS232_I01", "ZR4410PK", Fault::readError, READING_ERROR},
        FaultCase{"I nothing", "RS232_I02", "VX3256CM", Fault::nothing, TIMEOUT_ERROR},
        // The I series reads no more than the markers from a reply.
        FaultCase{"I garbage", "RS232_I01", "ZR4410PK", Fault::garbage, PASS},
        FaultCase{"S checksum", "RS232_S02", "ZR2132SC", Fault::checksumError, CHECKSUM_ERROR},
        FaultCase{"S write protection", "RS232_S04", "ZR2164SE", Fault::writeProtection, DEVICE_PROTECTED_1},
        FaultCase{"S read-write protection", "RS232_S04", "ZR2164SE", Fault::readWriteProtection, DEVICE_PROTECTED_2},
        FaultCase{"S driver error", "RS232_S02", "ZR2132SC", Fault::readError, READING_ERROR},
        FaultCase{"S nothing", "RS232_S02", "ZR2132SC", Fault::nothing, TIMEOUT_ERROR},
        // No "." in the answer.
        FaultCase{"S garbage", "RS232_S02", "ZR2132SC", Fault::garbage, TIMEOUT_ERROR}));

struct Family {
  const char* name;
  const char* protocol;
  const char* part;
};

const Family kIFamily{"I", "RS232_I02", "VX3256CM"};
const Family kSFamily{"S", "RS232_S02", "ZR2132SC"};

struct WriteCase {
  const char* operation;
  std::function<bool(Cprotocol&)> run;  // what the operation returns (true for one that returns nothing)
  bool throws;
};

class WriteFailure : public SerialRig, public testing::WithParamInterface<std::tuple<Family, WriteCase>> {};

// A line that takes no more: the write fails with 17, thrown by the
// operations that throw, returned as false by those that report.
TEST_P(WriteFailure, Is17ThrownOrReturned) {
  const auto& [family, c] = GetParam();
  startScripted(family.protocol, family.part);
  ASSERT_TRUE(line().closeLine(std::chrono::seconds(1)));
  try {
    EXPECT_FALSE(c.run(engine()));
    EXPECT_FALSE(c.throws) << "returned";
  } catch (const Failure& failure) {
    const auto code = static_cast<STATUS>(failure.code);
    EXPECT_TRUE(c.throws) << "thrown";
    EXPECT_EQ(code, CANNOT_WRITE_PORT);
  }
  EXPECT_EQ(storedCode(), CANNOT_WRITE_PORT);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteFailure,
    testing::Combine(testing::Values(kIFamily, kSFamily),
                     testing::Values(WriteCase{"execCmd",
                                               [](Cprotocol& e) {
                                                 e.execCmd(":00000001FF", 0, 1000, false, true);
                                                 return false;
                                               },
                                               true},
                                     WriteCase{"readMemory",
                                               [](Cprotocol& e) {
                                                 e.readMemory(test::image(), 0, 0, 15, false);
                                                 return false;
                                               },
                                               true},
                                     WriteCase{"startApplication",
                                               [](Cprotocol& e) {
                                                 e.startApplication(":00000001FF");
                                                 return false;
                                               },
                                               true},
                                     WriteCase{"syncTarget", [](Cprotocol& e) { return e.syncTarget(); }, false},
                                     WriteCase{"blankCheckDevice",
                                               [](Cprotocol& e) { return e.blankCheckDevice(0, 0, 0, 15); }, false})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).operation;
    });

class BlankCheckWithoutReply : public SerialRig, public testing::WithParamInterface<std::tuple<Family, const char*>> {};

// Nothing, or the driver's "error", is a time-out for a blank check (4), and
// the range is not reported blank; a command takes "error" as 5.
TEST_P(BlankCheckWithoutReply, Is4AndNotBlank) {
  const auto& [family, reply] = GetParam();
  startScripted(family.protocol, family.part);
  engine().setLastResult("earlier");
  script().answer(reply);
  requirePort().setTimeout(1, false);  // the wait for a line end that never comes
  EXPECT_FALSE(engine().blankCheckDevice(0, 0, 0, 15));
  EXPECT_EQ(storedCode(), TIMEOUT_ERROR);
  EXPECT_EQ(engine().getLastResult(), "earlier");
}

INSTANTIATE_TEST_SUITE_P(Table, BlankCheckWithoutReply,
                         testing::Combine(testing::Values(kIFamily, kSFamily), testing::Values("error", "")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  (*std::get<1>(info.param) != '\0' ? "error" : "nothing");
                         });

TEST_F(SerialRig, SyncFailsWithoutItsEcho) {
  startSimulated("RS232_S04", "ZR2164SE");
  for (const Fault fault : {Fault::nothing, Fault::garbage}) {
    line().withModel([&](sim::TargetModel&) {
      model().answerNext(fault);
      return 0;
    });
    test::setError(PASS);
    EXPECT_FALSE(engine().syncTarget());
    EXPECT_EQ(storedCode(), TIMEOUT_ERROR);
  }
  EXPECT_TRUE(engine().syncTarget());  // "?" for this table
}

TEST_F(SerialRig, ThrownFaultsOfProgrammingAndReading) {
  startSimulated("RS232_I02", "VX3256CM");
  line().withModel([&](sim::TargetModel&) {
    model().answerNext(Fault::checksumError);
    model().answerNext(Fault::writeProtection);
    return 0;
  });
  EXPECT_EQ(test::thrownForm([&] { engine().programData(test::image(), 0x10000, 0, 15); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), CHECKSUM_ERROR);
  EXPECT_EQ(test::thrownForm([&] { engine().programData(test::image(), 0x10000, 0, 15); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), DEVICE_PROTECTED_1);
  line().withModel([&](sim::TargetModel&) {
    model().answerNext(Fault::readWriteProtection);
    return 0;
  });
  EXPECT_EQ(test::thrownForm([&] { engine().blankCheckDevice(0, 1, 0, 15); }),
            Failure::Form::status);  // a marker is thrown, not returned
  EXPECT_EQ(storedCode(), DEVICE_PROTECTED_2);
}

// The I series writes the security byte with the level's code and keeps the
// other memory's bits; the boot loader then refuses what the level forbids.
TEST_F(SerialRig, ISecurityLevelsAreWrittenAndHonoured) {
  startSimulated("RS232_I01", "ZR4410PK");
  selectBuffer(0);
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 4), 0);  // not a level: nothing sent
  EXPECT_TRUE(nothingSent());
  EXPECT_EQ(storedCode(), PASS);

  ASSERT_EQ(engine().setSecurityLevel(test::memory(), 1), 1);
  const auto security =
      line().withModel([&](sim::TargetModel&) { return model().memory().read(sim::Memory::security, 0).value_or(0); });
  EXPECT_EQ(security, 0xFE);  // FF read, flash bits 6
  engine().execCmd(command("select_memory_flash"), 0, 1000, false, true);
  EXPECT_EQ(test::thrownForm([&] { engine().programData(test::image(), 0, 0, 15); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), DEVICE_PROTECTED_1);
  engine().readMemory(test::image(), 0, 0, 15, false);  // level 1 still reads
}

TEST_F(SerialRig, SSecurityLevelsComeFromTheTable) {
  startSimulated("RS232_S02", "ZR2132SC");
  ASSERT_EQ(engine().setSecurityLevel(test::memory(), 2), 1);
  EXPECT_EQ(framesTaken(1).back(), command("set_security_level_2"));
  EXPECT_EQ(test::thrownForm([&] { engine().blankCheckDevice(0, 0, 0, 15); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), DEVICE_PROTECTED_2);
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 7), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
}

TEST_F(SerialRig, ATableWithoutSecurityLevelsGivesCommandNotFound) {
  startSimulated("RS232_S00", "ZR2108SA");
  EXPECT_EQ(engine().setSecurityLevel(test::memory(), 1), 0);
  EXPECT_EQ(storedCode(), COMMAND_NOT_FOUND);
  EXPECT_TRUE(nothingSent());
}

// A read answered "error" fails instead of passing for data it did not get
// (the read waits out its own 5 s for the characters it expects).
TEST_F(SerialRig, AReadAnsweredErrorFailsWithReadingError) {
  startSimulated("RS232_S03", "ZR2164SD");
  line().withModel([&](sim::TargetModel&) {
    model().answerNext(Fault::readError);
    return 0;
  });
  buffer[0x10] = 0x42;
  EXPECT_EQ(test::thrownForm([&] { engine().readMemory(test::image(), 0, 0x10, 0x1F, false); }), Failure::Form::status);
  EXPECT_EQ(storedCode(), READING_ERROR);
  EXPECT_EQ(buffer[0x10], 0x42);
}

}  // namespace
}  // namespace kv::test
