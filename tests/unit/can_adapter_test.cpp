// The serial-line CAN adapter module's protocol handling on a real pty,
// against adapters that answer in the ways real ones differ: a frame from the
// bus before the transmission's "z", a bare CR for a sent frame, a refusal
// at open, silence, and frames beyond the queue.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_adapter.h"
#include "sim/pty_target.h"

namespace kv::canserial {
namespace {

using namespace std::chrono_literals;

// An adapter whose answer to each command line is the test's.
class ScriptedAdapter : public sim::TargetModel {
 public:
  using Answer = std::function<std::vector<std::string>(const std::string& line)>;
  explicit ScriptedAdapter(Answer answer) : answer_(std::move(answer)) {}
  // Bytes are gathered until a CR, so a command split over several calls is answered once, and
  // several commands in one call are answered in order. The CR itself is not passed to the answer
  // function.
  void receive(std::string_view bytes, sim::Replies& replies) override {
    for (const char c : bytes) {
      if (c != '\r') {
        pending_ += c;
        continue;
      }
      for (auto& reply : answer_(pending_)) replies.push_back(std::move(reply));
      pending_.clear();
    }
  }

 private:
  Answer answer_;
  // What has arrived since the last CR; it has to survive between calls to receive.
  std::string pending_;
};

// Done to every command, and to a transmission the given replies.
ScriptedAdapter::Answer transmitting(std::vector<std::string> onTransmit) {
  // The replies are captured by copy, so each transmission gets the same list. The check for an
  // empty line must come first, because front() on an empty string is undefined.
  return [onTransmit](const std::string& line) {
    if (!line.empty() && line.front() == 't') return onTransmit;
    return std::vector<std::string>{"\r"};
  };
}

// The member order matters: settings takes its path from target, which must be built first, and
// destruction in reverse order ends the adapter before the pty it talks to.
struct Bench {
  explicit Bench(ScriptedAdapter::Answer answer)
      : target(std::make_unique<ScriptedAdapter>(std::move(answer))), settings{target.path(), 115200, 6, false} {}
  sim::PtyTarget target;
  AdapterSettings settings;
  SerialCanAdapter adapter;
};

TEST(CanAdapter, AFrameBeforeTheTransmissionsAnswerIsKeptForTheNextRead) {
  Bench bench(transmitting({"t7100\r", "z\r"}));
  ASSERT_TRUE(bench.adapter.open(bench.settings));
  ASSERT_TRUE(bench.adapter.send("7100101"));
  KvCanMessage message{};
  ASSERT_TRUE(bench.adapter.receive(message, 1000ms));
  EXPECT_EQ(message.id, 0x710U);
  // Nothing may be left: the frame is delivered once, and the "z" does not count as a frame.
  EXPECT_FALSE(bench.adapter.receive(message, 50ms));
}

TEST(CanAdapter, ALateAnswerToAFailedTransmissionDoesNotPassForTheNextOnes) {
  // The first transmission is answered with garbage, and the node's answer to
  // it follows anyway; the second is answered as it should be.
  int transmissions = 0;
  // The counter is captured by reference, so it is declared before the bench and outlives it.
  Bench bench([&transmissions](const std::string& line) {
    if (line.empty() || line.front() != 't') return std::vector<std::string>{"\r"};
    return ++transmissions == 1 ? std::vector<std::string>{"?\r", "t7101AA\r"}
                                : std::vector<std::string>{"z\r", "t7101BB\r"};
  });
  ASSERT_TRUE(bench.adapter.open(bench.settings));
  EXPECT_FALSE(bench.adapter.send("7100101"));
  // The late t7101AA has to be out before the second transmission starts; otherwise it would not
  // be the stale input this test is about.
  ASSERT_TRUE(bench.target.waitSent(10s));
  ASSERT_TRUE(bench.adapter.send("7100102"));
  KvCanMessage message{};
  ASSERT_TRUE(bench.adapter.receive(message, 1000ms));
  EXPECT_EQ(message.data[0], 0xBB) << "the answer to the failed exchange was dropped";
  EXPECT_FALSE(bench.adapter.receive(message, 50ms));
}

TEST(CanAdapter, ABareCarriageReturnAlsoAnswersATransmission) {
  // The frame t71021234 reads as identifier 710, length 2 and bytes 12 34, which is why data[1] is
  // 0x34 below.
  Bench bench(transmitting({"\r", "t71021234\r"}));
  ASSERT_TRUE(bench.adapter.open(bench.settings));
  ASSERT_TRUE(bench.adapter.send("7100101"));
  KvCanMessage message{};
  ASSERT_TRUE(bench.adapter.receive(message, 1000ms));
  EXPECT_EQ(message.length, 2);
  EXPECT_EQ(message.data[1], 0x34);
}

TEST(CanAdapter, ARefusedOrUnansweredOpenFailsWithinItsLimit) {
  // A bell as refusal, no answer at all, and a line that is neither acknowledgement nor refusal.
  for (const char* answer : {"\a", "", "?\r"}) {
    const std::string reply = answer;
    Bench bench([reply](const std::string& line) {
      // Only the "O" command gets the bad answer. Other commands are acknowledged, so the open
      // fails at this step and not earlier.
      if (line == "O") return reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{reply};
      return std::vector<std::string>{"\r"};
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bench.adapter.open(bench.settings)) << "answer " << static_cast<int>(reply[0]);
    EXPECT_FALSE(bench.adapter.isOpen());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "bounded, however loaded the machine";
  }
}

// The bell answers transmissions only, so the open still succeeds. The other two texts are
// malformed: one stops short after the identifier, the other gives 09 as its length, beyond the
// eight data bytes of a classic CAN frame.
TEST(CanAdapter, ARefusedTransmissionAndAnUnknownFrameTextFail) {
  Bench bench(transmitting({"\a"}));
  ASSERT_TRUE(bench.adapter.open(bench.settings));
  EXPECT_FALSE(bench.adapter.send("7100101"));
  EXPECT_FALSE(bench.adapter.send("7100"));
  EXPECT_FALSE(bench.adapter.send("71009000000000000000000"));
}

TEST(CanAdapter, FramesBeyondTheQueueDropTheOldest) {
  std::vector<std::string> flood;
  for (std::size_t i = 0; i < SerialCanAdapter::kQueueLimit + 10; ++i) {
    char line[16];
    // Gives frames without data whose identifiers count up, so i = 10 becomes t00A0. The mask
    // keeps the identifier within the 11 bits of a standard frame.
    std::snprintf(line, sizeof line, "t%03zX0\r", i & 0x7FF);
    flood.emplace_back(line);
  }
  // The acknowledgement comes last, so send has to take in the whole flood before it can succeed,
  // and the queue overflows before the first receive.
  flood.emplace_back("z\r");
  Bench bench(transmitting(flood));
  ASSERT_TRUE(bench.adapter.open(bench.settings));
  ASSERT_TRUE(bench.adapter.send("7100101"));
  KvCanMessage message{};
  ASSERT_TRUE(bench.adapter.receive(message, 1000ms));
  // Ten frames too many push out identifiers 0 to 9, leaving 10 as the oldest.
  EXPECT_EQ(message.id, 10U) << "the first ten went";
  // Starts at one for the frame already received above.
  std::size_t left = 1;
  while (bench.adapter.receive(message, 50ms)) ++left;
  EXPECT_EQ(left, SerialCanAdapter::kQueueLimit);
}

// The scripted adapter acknowledges the filter command but filters nothing, so the module itself
// has to drop the frame. The filter value 0x71 matches the identifier without its last hexadecimal
// digit: 0x716 passes and 0x425, of group 0x42, does not.
TEST(CanAdapter, TheFilterHoldsBackOtherGroupsEvenWhenTheAdapterDoesNot) {
  Bench bench(transmitting({"z\r", "t4250\r", "t7160\r"}));
  ASSERT_TRUE(bench.adapter.open(bench.settings));
  ASSERT_TRUE(bench.adapter.setFilter(0x71));
  ASSERT_TRUE(bench.adapter.send("7100101"));
  KvCanMessage message{};
  ASSERT_TRUE(bench.adapter.receive(message, 1000ms));
  EXPECT_EQ(message.id, 0x716U);
}

}  // namespace
}  // namespace kv::canserial
