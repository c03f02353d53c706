// The long operations through the C door, in a session the JNI door started:
// the recording host, the real serial module on a pty, a part and a shipped
// protocol table, its engine, and a simulated boot loader (or a scripted
// target) on the far side of the line. The image is the host's own buffer.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/pty_target.h"
#include "sim/scripted_serial_target.h"
#include "sim/serial_boot_loader.h"

namespace kv::test {

// A simulated boot loader that can be held: once it has taken a given number
// of frames it answers nothing more (its answer to the last one included)
// until released, so a test sees the operation between two blocks.
class HeldModel : public sim::TargetModel {
 public:
  explicit HeldModel(std::unique_ptr<sim::SerialBootLoader> inner) : inner_(std::move(inner)) {}
  ~HeldModel() override { release(); }
  HeldModel(const HeldModel&) = delete;
  HeldModel& operator=(const HeldModel&) = delete;

  void receive(std::string_view bytes, sim::Replies& replies) override;
  sim::SerialBootLoader& inner() { return *inner_; }

  // Holds once the model has taken `frames` frames in all.
  void holdAt(std::size_t frames);
  // Waits until the model holds; false after the limit.
  bool waitHeld(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void release();
  // Releases the hold and holds again at `frames`, with no frame between.
  void releaseAndHoldAt(std::size_t frames);

 private:
  std::unique_ptr<sim::SerialBootLoader> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::size_t> holdAt_;
  bool holding_ = false;
};

class OpsRig : public testing::Test {
 protected:
  void TearDown() override;

  void startSimulated(const std::string& protocol, const std::string& part, sim::PtyOptions options = {});
  // The same behind a HeldModel.
  void startHeld(const std::string& protocol, const std::string& part);
  HeldModel& held() { return *held_; }
  // Frames the model has taken so far, without waiting (not while held).
  std::size_t frameCount();
  void startScripted(const std::string& protocol, const std::string& part);

  sim::SerialBootLoader& model() { return *model_; }
  sim::ScriptedSerialTarget& script() { return *script_; }
  sim::PtyTarget& line() { return *target_; }
  jobject host() const { return host_; }

  void putCommand(const std::string& name, const std::string& text, int expectedNumChars = 0);
  void removeCommand(const std::string& name);

  // Makes the host's part again with a Device that offers the bulk store
  // setBufferBlock (blank buffers); and its counts of the two stores.
  void offerBufferBlocks();
  struct StoreCalls {
    int perByte;
    int blocks;
  };
  StoreCalls storeCalls();

  // The host's current buffer.
  void writeImage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> readImage(std::uint32_t offset, std::size_t count);
  int currentBuffer();

  // The target's memory (by the host's buffer index).
  std::vector<std::uint8_t> targetBytes(sim::Memory memory, std::uint32_t offset, std::size_t count);
  // Frames the target has taken, waited for until at least `count` arrived.
  std::vector<std::string> framesTaken(std::size_t count = 0);
  void forgetFrames();

 private:
  void start(const std::string& protocol, const std::string& part, std::unique_ptr<sim::TargetModel> model,
             sim::PtyOptions options);
  jobject host_ = nullptr;
  std::string part_;
  std::unique_ptr<sim::PtyTarget> target_;
  sim::SerialBootLoader* model_ = nullptr;
  sim::ScriptedSerialTarget* script_ = nullptr;
  HeldModel* held_ = nullptr;
  std::size_t framesSeen_ = 0;
};

int storedCode();

// Bytes that differ from their neighbours and from FF.
std::vector<std::uint8_t> pattern(std::size_t count, unsigned seed = 1);

}  // namespace kv::test
