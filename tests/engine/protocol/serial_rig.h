// A serial engine on a real pty: a session with the recording host, the real
// serial module, a part and a shipped protocol table, the engine of the
// protocol, and a simulated boot loader (or a scripted target) on the far
// side of the line. The native buffer is a plain array the test owns.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/cprotocol.h"
#include "session/session.h"
#include "sim/pty_target.h"
#include "sim/scripted_serial_target.h"
#include "sim/serial_boot_loader.h"
#include "support/host_calls.h"

namespace kv::test {

class SerialRig : public testing::Test {
 protected:
  void TearDown() override;

  // Starts everything for the protocol (its shipped table) and the part, with
  // the simulated boot loader of the protocol's name.
  void startSimulated(const std::string& protocol, const std::string& part);
  // The same with a scripted target.
  void startScripted(const std::string& protocol, const std::string& part);

  Cprotocol& engine() { return *session().protocol; }
  sim::SerialBootLoader& model() { return *model_; }
  sim::ScriptedSerialTarget& script() { return *script_; }
  sim::PtyTarget& line() { return *target_; }
  jobject host() const { return host_; }

  // The host's current buffer (0 flash, 1 EEPROM, 2 custom, ...).
  void selectBuffer(int index);
  // The command table of the host, edited.
  void putCommand(const std::string& name, const std::string& text, int expectedNumChars = 0);
  void removeCommand(const std::string& name);
  std::string command(const std::string& name);

  // Frames the target has taken, waited for until at least `count` arrived.
  std::vector<std::string> framesTaken(std::size_t count);
  // True when not one byte reaches the target within a short wait: long
  // enough for the target's thread to take a frame already written.
  bool nothingSent();

  std::vector<std::int32_t> buffer = std::vector<std::int32_t>(0x40000, 0xFF);

 private:
  void start(const std::string& protocol, const std::string& part, std::unique_ptr<sim::TargetModel> model);
  jobject host_ = nullptr;
  std::unique_ptr<sim::PtyTarget> target_;
  sim::SerialBootLoader* model_ = nullptr;
  sim::ScriptedSerialTarget* script_ = nullptr;
};

// The stored code, or PASS without a register.
int storedCode();

}  // namespace kv::test
