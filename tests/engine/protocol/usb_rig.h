// A USB DFU engine against the scripted driver module: a session with the
// recording host, the scripted module loaded for USB, a part and a shipped
// protocol table, the engine of the protocol. The test queues the device's
// answers (DFU status records and uploads, as hex digit pairs, taken in call
// order) and reads back the calls the engine made. The native buffer is a
// plain array the test owns.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/env_var.h"

namespace kv::test {

class UsbRig : public testing::Test {
 protected:
  UsbRig();
  void TearDown() override;

  void start(const std::string& protocol, const std::string& part);

  Cprotocol& engine() { return *session().protocol; }
  jobject host() const { return host_; }

  // The scripted module's controls.
  std::string takeCalls();
  void queue(const std::string& hexPairs);
  void setResult(const std::string& function, int value);

  // The host's current buffer, and its command table edited.
  void selectBuffer(int index);
  void putCommand(const std::string& name, const std::string& text, int expectedNumChars = 0);
  void removeCommand(const std::string& name);
  void failDeviceOn(const std::string& method);

  std::vector<std::int32_t> buffer = std::vector<std::int32_t>(0x40000, 0xFF);

 private:
  EnvVar driverPath_;
  jobject host_ = nullptr;
};

// A complete status record with this bStatus (state dfuDNLOAD-IDLE).
std::string statusRecord(std::uint8_t bStatus = 0);
// The calls of one download and the status request after it.
std::string downloaded(const std::string& frame, int statusRequests = 1);

}  // namespace kv::test
