// An engine on nothing but what it is built with: the real serial module in
// a transport of its own, a command table backed by a map (the shipped
// protocol file as the simulator reads it), a register of its own and an
// image the test holds. No part of the session takes part, so whatever the
// engine sends, stores and reports comes from these.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "comm/rs232_port.h"
#include "frame/failure.h"
#include "platform/module.h"
#include "protocol/rs232/rs232_i00.h"
#include "sim/pty_target.h"
#include "support/ground.h"
#include "support/map_command_table.h"
#include "support/shipped_protocols.h"

namespace kv::test {
namespace {

struct Flash final : MemoryIndex {
  [[nodiscard]] std::int32_t current() const override { return 0; }
};

class EngineParts : public testing::Test {
 protected:
  void SetUp() override {
    auto module = platform::Module::loadDriver("kvrs232");
    ASSERT_TRUE(module.has_value()) << "the serial module";
    ASSERT_TRUE(line_.load(std::move(*module)));
    ASSERT_TRUE(line_.open(target_.path(), 115200, 0, 8, 0)) << ground_.report.lastErrorDetail();
    buffer_.attachForTest(elements_);
  }

  Image image() { return {buffer_, flash_, 0}; }

  Ground ground_;
  std::atomic<std::uint32_t> frames_{1};
  ReadTimeout timeout_;
  TransportContext context_{ground_.report, frames_, timeout_};
  Rs232Port line_{context_};
  sim::PtyTarget target_{serialModelFor("RS232_I01")};
  MapCommandTable commands_{ground_.report, sim::ProtocolTable::load(protocolDir() + "/RS232_I01.xml")};
  RS232_I00 engine_{line_, commands_, ground_.report};
  std::vector<std::int32_t> elements_ = std::vector<std::int32_t>(0x10000, 0xFF);
  NativeBuffer buffer_{ground_.java};
  Flash flash_;
};

TEST_F(EngineParts, ProgramsAndReadsBackThroughItsOwnLineAndTable) {
  ASSERT_TRUE(engine_.syncTarget());
  for (std::size_t i = 0; i < 16; ++i) elements_[0x100 + i] = static_cast<std::int32_t>(0xA0 + i);
  engine_.programData(image(), 0, 0x100, 0x10F);
  std::fill_n(elements_.begin() + 0x100, 16, 0);
  engine_.readMemory(image(), 0, 0x100, 0x10F, false);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(elements_[0x100 + i], static_cast<std::int32_t>(0xA0 + i)) << i;
  EXPECT_EQ(ground_.report.lastError(), PASS);
}

TEST_F(EngineParts, AnEntryTheTableLacksFailsInTheEnginesOwnRegister) {
  commands_.erase("rfl");
  ground_.report.setError(PASS);
  EXPECT_EQ(thrownForm([&] { engine_.readMemory(image(), 0, 0x100, 0x10F, false); }), Failure::Form::status);
  EXPECT_EQ(ground_.report.lastError(), COMMAND_NOT_FOUND);
}

}  // namespace
}  // namespace kv::test
