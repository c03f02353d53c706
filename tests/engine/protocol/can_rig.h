// A CAN engine against the scripted driver module: a session with the
// recording host, the scripted module loaded for the serial-to-CAN adapter
// (hardware code 3), a part and a shipped protocol table, and the engine of
// the protocol. The test queues the node's reply frames and reads back the
// calls the engine made. The native buffer is a plain array the test owns.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/can/can_00.h"
#include "session/session.h"
#include "support/env_var.h"

namespace kv::test {

class CanRig : public testing::Test {
 protected:
  void TearDown() override;

  void start(const std::string& protocol, const std::string& part);

  CAN_00& engine() { return *engine_; }
  jobject host() const { return host_; }

  // The next reply frame: "ID LENGTH DATA" in hexadecimal ("716 00", "713 02 1234").
  void reply(const std::string& frame);
  // What a module function returns from now on (else 1).
  void setResult(const std::string& function, int value);
  // The calls since the last take, one an element ("WriteCAN 7100101", "ReadCAN 2000").
  std::vector<std::string> takeCalls();
  // The frames written since the last take.
  std::vector<std::string> takeFrames();

  // Selects node 1, answered open, and forgets the calls.
  void openNode();
  void selectBuffer(int index);
  void putCommand(const std::string& name, const std::string& text, int expectedNumChars = 0);
  void removeCommand(const std::string& name);
  std::string command(const std::string& name);

  std::vector<std::int32_t> buffer = std::vector<std::int32_t>(0x20000, 0xFF);

 private:
  jobject host_ = nullptr;
  CAN_00* engine_ = nullptr;
  std::optional<EnvVar> driverPath_;
};

// The stored code, or PASS without a register.
int canStoredCode();

}  // namespace kv::test
