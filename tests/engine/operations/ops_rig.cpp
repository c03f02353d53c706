/*
 * Builds and tears down the session the operation tests run in: a Java host, a loaded part and
 * protocol, and a simulated target behind a pseudo-terminal. The starters differ in the model they
 * hand to start(), which passes it on to the PtyTarget; model_, held_ and script_ are plain
 * pointers into that model and must not be used once target_ is gone. Tests then act on the host's
 * image and judge by the target's memory and the frames it took, with framesSeen_ marking where
 * the current step began.
 */
#include "ops_rig.h"

#include <chrono>
#include <thread>

#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "frame/worker.h"
#include "host/drev.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "sim/serial_models.h"
#include "support/host_calls.h"
#include "support/host_image.h"
#include "support/jvm.h"
#include "support/session_access.h"
#include "support/shipped_protocols.h"

namespace kv::test {

int storedCode() { return test::lastError(); }

// A byte depends on the seed and its index alone, so pattern(0x10) equals the first 16 bytes of
// pattern(0x100). The remainder by 0xFF runs from 0 to 254, which keeps a written byte distinct
// from erased flash.
std::vector<std::uint8_t> pattern(std::size_t count, unsigned seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = seed * 2654435761U + 12345U;
  for (auto& b : bytes) {
    x = x * 1103515245U + 12345U;
    b = static_cast<std::uint8_t>((x >> 16) % 0xFF);  // never FF
  }
  return bytes;
}

void OpsRig::start(const std::string& protocol, const std::string& part, std::unique_ptr<sim::TargetModel> model,
                   sim::PtyOptions options) {
  host_ = startSession();
  part_ = part;
  ASSERT_TRUE(test::selectDriver(1)) << "the serial module";
  callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", part);
  callHost(host_, "loadProtocolTable", "(Ljava/lang/String;)V", protocol);
  createProtocol(protocol);
  ASSERT_NE(session().protocol, nullptr);
  target_ = std::make_unique<sim::PtyTarget>(std::move(model), options);
  ASSERT_TRUE(test::openSerialPort(target_->path(), 115200));
  session().stopRequested = 0;
  session().bootloaderSize = 0;
  // Clears what the setup calls stored, so a later storedCode() speaks for the test's own
  // operation.
  test::setError(PASS);
}

void OpsRig::startSimulated(const std::string& protocol, const std::string& part, sim::PtyOptions options) {
  auto model = serialModelFor(protocol);
  ASSERT_NE(model, nullptr);
  model_ = model.get();
  start(protocol, part, std::move(model), options);
}

// The inner model takes the bytes first, so the frame that reaches the limit is counted and its
// answer stays in replies until this returns. Waiting gives up mutex_, which lets the test thread
// call release(). A chunk that completes several frames at once cannot jump over the limit, as any
// count from holdAt_ upwards holds.
void HeldModel::receive(std::string_view bytes, sim::Replies& replies) {
  inner_->receive(bytes, replies);
  std::unique_lock lock(mutex_);
  if (!holdAt_ || inner_->frames().size() < *holdAt_) return;
  holding_ = true;
  changed_.notify_all();
  // Never longer than any test waits.
  changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !holding_; });
  holding_ = false;
}

void HeldModel::holdAt(std::size_t frames) {
  std::lock_guard lock(mutex_);
  holdAt_ = frames;
}

bool HeldModel::waitHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holding_; });
}

void HeldModel::release() {
  std::lock_guard lock(mutex_);
  holdAt_.reset();
  holding_ = false;
  changed_.notify_all();
}

// Calling release() and then holdAt() would let a frame through in between. Clearing holding_
// under the same lock also makes the next waitHeld() wait for the new hold instead of seeing the
// old one.
void HeldModel::releaseAndHoldAt(std::size_t frames) {
  std::lock_guard lock(mutex_);
  holdAt_ = frames;
  holding_ = false;
  changed_.notify_all();
}

void OpsRig::startHeld(const std::string& protocol, const std::string& part) {
  auto inner = serialModelFor(protocol);
  ASSERT_NE(inner, nullptr);
  model_ = inner.get();
  auto model = std::make_unique<HeldModel>(std::move(inner));
  held_ = model.get();
  start(protocol, part, std::move(model), {});
}

std::size_t OpsRig::frameCount() {
  return target_->withModel([&](sim::TargetModel&) { return model_->frames().size(); });
}

void OpsRig::startScripted(const std::string& protocol, const std::string& part) {
  const auto table = sim::ProtocolTable::load(protocolDir() + "/" + protocol + ".xml");
  auto model = std::make_unique<sim::ScriptedSerialTarget>(table.text("sync"), table.text("startAppliWithoutReset"));
  script_ = model.get();
  start(protocol, part, std::move(model), {});
}

void OpsRig::TearDown() {
  // A held model would keep a late worker waiting for its answer. Workers must end before the
  // protocol and the line they may still use are destroyed, and 70 s outlasts the 60 s limit of a
  // hold.
  if (held_ != nullptr) held_->release();
  EXPECT_TRUE(awaitLateWorkers(std::chrono::seconds(70)));
  session().protocol.reset();
  endSession();
  target_.reset();
  if (host_ != nullptr) env()->DeleteGlobalRef(host_);
}

void OpsRig::putCommand(const std::string& name, const std::string& text, int expectedNumChars) {
  callHost(host_, "putCommand", "(Ljava/lang/String;Ljava/lang/String;I)V", name, &text, expectedNumChars);
}

void OpsRig::removeCommand(const std::string& name) { callHost(host_, "removeCommand", "(Ljava/lang/String;)V", name); }

void OpsRig::offerBufferBlocks() {
  JNIEnv* e = env();
  jclass cls = e->GetObjectClass(host_);
  e->CallVoidMethod(host_, e->GetMethodID(cls, "offerBufferBlocks", "(Z)V"), JNI_TRUE);
  e->DeleteLocalRef(cls);
  callHost(host_, "parseXmlPartFile", "(Ljava/lang/String;)V", part_);
}

OpsRig::StoreCalls OpsRig::storeCalls() {
  JNIEnv* e = env();
  const host::Device device = test::drev(e).device();
  jclass cls = e->GetObjectClass(device.object());
  const jint perByte = e->CallIntMethod(device.object(), e->GetMethodID(cls, "bufferDataCalls", "()I"));
  const jint blocks = e->CallIntMethod(device.object(), e->GetMethodID(cls, "bufferBlockCalls", "()I"));
  e->DeleteLocalRef(cls);
  return {perByte, blocks};
}

void OpsRig::writeImage(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) { writeHostImage(offset, bytes); }

std::vector<std::uint8_t> OpsRig::readImage(std::uint32_t offset, std::size_t count) {
  return readHostImage(offset, count);
}

int OpsRig::currentBuffer() { return test::drev(env()).device().currentBufferIdx(); }

std::vector<std::uint8_t> OpsRig::targetBytes(sim::Memory memory, std::uint32_t offset, std::size_t count) {
  return target_->withModel([&](sim::TargetModel&) { return memoryBytes(model_->memory(), memory, offset, count); });
}

// With 5 frames taken and framesSeen_ at 3, this returns the last 2. At the deadline it returns
// what there is, so the caller has to check the size; a count of 0 never waits.
std::vector<std::string> OpsRig::framesTaken(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto frames =
        target_->withModel([&](sim::TargetModel&) { return model_ != nullptr ? model_->frames() : script_->frames(); });
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(std::min(framesSeen_, frames.size())));
    if (frames.size() >= count || std::chrono::steady_clock::now() > deadline) return frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Only moves the mark: the model keeps its frames, so holdAt() still counts from the start of the
// session.
void OpsRig::forgetFrames() {
  framesSeen_ = target_->withModel(
      [&](sim::TargetModel&) { return model_ != nullptr ? model_->frames().size() : script_->frames().size(); });
}

}  // namespace kv::test
