// The lines of a frame recording and their replay: each call answered as
// recorded, the first one that differs named with what was expected and what
// came, and what a damaged or short recording says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_record.h"
#include "replay_script.h"

namespace kv::frames {
namespace {

// Builds a call with no direction, bytes or result of its own, which the helpers below and the
// tests fill in as needed. Arguments default to an empty object rather than JSON null.
CallRecord call(const char* name, nlohmann::json in = nlohmann::json::object()) {
  CallRecord c;
  c.call = name;
  c.in = std::move(in);
  return c;
}

CallRecord sending(const char* name, const std::string& text) {
  CallRecord c = call(name);
  c.direction = kSent;
  c.bytes.assign(text.begin(), text.end());
  return c;
}

// Serves two purposes. In a recording, bytes and result are the answer to give back; in a call
// handed to take they are left empty and 0, because the answer is what the caller is asking for.
CallRecord receiving(const char* name, nlohmann::json in, std::vector<std::uint8_t> bytes, std::int32_t result) {
  CallRecord c = call(name, std::move(in));
  c.direction = kReceived;
  c.bytes = std::move(bytes);
  c.result = result;
  return c;
}

// A header, three calls of a serial session, the end.
std::string recording() {
  CallRecord open = call("OpenRS232", {{"port", "/dev/pts/3"}, {"baud", 115200}});
  open.result = 1;
  CallRecord write = sending("WriteRS232", ":0100000012ED");
  write.result = 1;
  const CallRecord read = receiving("ReadRS232", {{"count", 0}, {"end", 10}, {"timeout", 2000}}, {'.', '\r', '\n'}, 1);
  return "{\"recording\":\"kvisp frames 1\",\"arguments\":[]}\n" + lineOf(open) + "\n" + lineOf(write) + "\n" +
         lineOf(read) + "\n{\"end\":{\"status\":0}}\n";
}

// EXPECT_TRUE is used because a fatal assertion cannot return from a function that yields a value.
// When parsing fails, an empty script is returned instead of dereferencing the empty optional.
ReplayScript script(const std::string& text) {
  std::string error;
  auto s = ReplayScript::fromText(text, error);
  EXPECT_TRUE(s) << error;
  return s ? std::move(*s) : ReplayScript();
}

TEST(FrameRecords, ALineReadsBackAsTheCallItWasWrittenFrom) {
  // The bytes include 0x00 and 0xFF, so a reader that stopped at a zero or mixed up signs would
  // show here.
  CallRecord c = receiving("ReadUSB", {{"length", 3}, {"timeout", 3000}}, {0x00, 0xFF, 0x7F}, 3);
  c.number = 9;
  c.startMs = 12.5;
  c.tookMs = 0.25;
  const Line line = readLine(lineOf(c), 4);
  ASSERT_EQ(line.kind, Line::Kind::call) << line.error;
  EXPECT_EQ(line.call.call, "ReadUSB");
  EXPECT_EQ(line.call.in, c.in);
  EXPECT_EQ(line.call.direction, kReceived);
  EXPECT_EQ(line.call.bytes, c.bytes);
  EXPECT_EQ(line.call.result, 3);
  EXPECT_EQ(line.call.number, 9U);
  // The line number is not part of the written text; it is the 4 passed to readLine.
  EXPECT_EQ(line.call.line, 4U);
  EXPECT_EQ(readLine("{\"recording\":\"kvisp frames 1\"}", 1).kind, Line::Kind::header);
  EXPECT_EQ(readLine("{\"end\":{\"status\":6}}", 1).kind, Line::Kind::end);
}

// Lines a person's editor or a damaged mail could leave, each refused with
// its reason rather than half read.
TEST(FrameRecords, ADamagedLineIsRefused) {
  for (const char* text : {
           "{\"call\":\"WriteRS232\"",                                                 // cut short
           "[1,2]",                                                                    // no object
           "{\"call\":\"WriteRS232\",\"dir\":\">>\",\"bytes\":\"3A3\",\"result\":1}",  // half a byte
           "{\"call\":\"WriteRS232\",\"dir\":\">>\",\"bytes\":\"3G\",\"result\":1}",   // not hexadecimal
           "{\"call\":\"WriteRS232\",\"dir\":\"->\",\"bytes\":\"3A\",\"result\":1}",   // no direction
           "{\"call\":\"ReadUSB\",\"result\":4294967296}",                             // past 32 bits
           "{\"call\":\"ReadUSB\",\"in\":{\"length\":[[[1]]]},\"result\":1}",          // nested arguments
           "{\"result\":1}",                                                           // no call
       }) {
    const Line line = readLine(text, 7);
    EXPECT_EQ(line.kind, Line::Kind::bad) << text;
    EXPECT_FALSE(line.error.empty()) << text;
  }
  std::string error;
  // The recording has five lines, so the broken one appended here is the sixth. Searching
  // backwards from position 0 makes rfind a test for the prefix, which must name that line.
  EXPECT_FALSE(ReplayScript::fromText(recording() + "{\"call\":\n", error));
  EXPECT_EQ(error.rfind("line 6: ", 0), 0U) << error;
}

TEST(FrameRecords, CallsAsRecordedGetTheRecordedAnswers) {
  ReplayScript s = script(recording());
  EXPECT_EQ(s.size(), 3U);
  // The arguments are given in another order than recorded and still match, because JSON objects
  // compare by key. The second argument of take is how many bytes the caller has room for, 0 for a
  // call that receives none.
  const auto open = s.take(call("OpenRS232", {{"baud", 115200}, {"port", "/dev/pts/3"}}), 0);
  ASSERT_TRUE(open) << s.failure();
  EXPECT_EQ(open->result, 1);
  ASSERT_TRUE(s.take(sending("WriteRS232", ":0100000012ED"), 0)) << s.failure();
  // Empty bytes and a result of 0 do not count as a difference from the recorded three bytes and
  // 1: for a received call the recording supplies both.
  const auto read = s.take(receiving("ReadRS232", {{"count", 0}, {"end", 10}, {"timeout", 2000}}, {}, 0), 4096);
  ASSERT_TRUE(read) << s.failure();
  EXPECT_EQ(read->bytes, (std::vector<std::uint8_t>{'.', '\r', '\n'}));
  EXPECT_EQ(read->result, 1);
  EXPECT_EQ(s.leftOver(), "");
  EXPECT_EQ(s.failure(), "");
}

struct Difference {
  const char* what;
  CallRecord second;      // what comes instead of the recorded WriteRS232
  const char* mentioned;  // in the message, past what was expected
};

TEST(FrameRecords, TheFirstCallThatDiffersEndsTheReplayAndNamesBothCalls) {
  // Bytes are counted from 0 in the message. In ":0100000012ED" against ":0100000013EC" the colon
  // is byte 0 and the digits 12 and 13 are bytes 9 and 10, so the first difference is at byte 10.
  const std::vector<Difference> cases{
      {"a byte of the frame", sending("WriteRS232", ":0100000013EC"),
       "came WriteRS232 >> \":0100000013EC\" (the bytes differ from byte 10 on)"},
      {"another entry point", call("SetDtr"), "came SetDtr"},
      {"a read for a write", receiving("ReadRS232", {{"count", 1}}, {}, 0), "came ReadRS232 {\"count\":1} <<"},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh script, since a difference ends the replay for good.
    ReplayScript s = script(recording());
    ASSERT_TRUE(s.take(call("OpenRS232", {{"port", "/dev/pts/3"}, {"baud", 115200}}), 0));
    EXPECT_FALSE(s.take(c.second, 4096)) << c.what;
    // This half of the message is the same for each case: it names the recorded call that was due,
    // whatever came instead.
    EXPECT_NE(s.failure().find("call 2 (line 3) differs from the recording: expected WriteRS232 >> \":0100000012ED\""),
              std::string::npos)
        << c.what << ": " << s.failure();
    EXPECT_NE(s.failure().find(c.mentioned), std::string::npos) << c.what << ": " << s.failure();
    const std::string first = s.failure();
    // Even the call that was expected is now refused, and the failure text must not change.
    EXPECT_FALSE(s.take(sending("WriteRS232", ":0100000012ED"), 0)) << "nothing after the difference";
    EXPECT_EQ(s.failure(), first) << "the first difference is the one reported";
  }
}

TEST(FrameRecords, ARunThatGoesPastOrStopsShortOfTheRecordingIsNamed) {
  ReplayScript past = script(recording());
  ASSERT_TRUE(past.take(call("OpenRS232", {{"port", "/dev/pts/3"}, {"baud", 115200}}), 0));
  ASSERT_TRUE(past.take(sending("WriteRS232", ":0100000012ED"), 0));
  ASSERT_TRUE(past.take(receiving("ReadRS232", {{"count", 0}, {"end", 10}, {"timeout", 2000}}, {}, 0), 4096));
  // The end line is not a call, so after three calls nothing is left to match. The message
  // therefore names call 4 but no line.
  EXPECT_FALSE(past.take(call("Close"), 0));
  EXPECT_EQ(past.failure(), "call 4 goes past the end of the recording: came Close");

  ReplayScript shortOf = script(recording());
  ASSERT_TRUE(shortOf.take(call("OpenRS232", {{"port", "/dev/pts/3"}, {"baud", 115200}}), 0));
  // Stopping early is not a failed take, so it is asked for separately through leftOver, which
  // names the next call due. After a complete run it is empty.
  EXPECT_EQ(shortOf.leftOver(),
            "the run ended after 1 of the 3 recorded calls; the recording goes on with WriteRS232 >> "
            "\":0100000012ED\" (line 3)");
}

// An answer is never larger than what the call can take, whatever the
// recording says.
TEST(FrameRecords, AnAnswerLargerThanTheCallTakesFails) {
  ReplayScript s = script(recording());
  ASSERT_TRUE(s.take(call("OpenRS232", {{"port", "/dev/pts/3"}, {"baud", 115200}}), 0));
  ASSERT_TRUE(s.take(sending("WriteRS232", ":0100000012ED"), 0));
  // The call itself matches, but its recorded answer is 3 bytes and the room given is 2. The take
  // fails instead of handing back a shortened answer.
  EXPECT_FALSE(s.take(receiving("ReadRS232", {{"count", 0}, {"end", 10}, {"timeout", 2000}}, {}, 0), 2));
  EXPECT_EQ(s.failure(), "call 3 (line 4): the recording answers 3 bytes where the call takes 2");
}

}  // namespace
}  // namespace kv::frames
