// Shared pieces of the port's engine tests: a session with a recording host,
// the driver search path, and the scripted module's controls.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kvjniisp.h"
#include "session/session.h"
#include "support/env_var.h"
#include "support/jvm.h"

namespace kv::test {

// KVISP_DRIVER_PATH for the life of the object (unset for nullopt).
class DriverPath : public EnvVar {
 public:
  explicit DriverPath(const std::optional<std::string>& dirs)
      : EnvVar("KVISP_DRIVER_PATH", dirs ? dirs->c_str() : nullptr) {}
};

inline std::string moduleDir(const char* variant) { return std::string(KV_TEST_MODULE_DIR) + "/" + variant; }

// The controls of the scripted module the session has loaded.
struct Scripted {
  static std::string takeCalls();
  static void queueRead(const std::string& text);
  static void setResult(const std::string& function, int value);
};

// Calls on the recording host.
void putCommand(jobject host, const std::string& name, const std::string& text, int expectedNumChars = 0);
void removeCommand(jobject host, const std::string& name);
void loadProtocolTable(jobject host, const std::string& name);
// A new device made current: name, protocol list, USB product id.
void selectNewDevice(jobject host, const std::string& name, const std::string& protocolList, int usbPid);

// A session from the JNI door with a RecordingDrev (its dataLog the log), the
// scripted modules on the search path, and the code register cleared.
class CommTest : public testing::Test {
 protected:
  explicit CommTest(bool javaDataLog = true, const char* variant = "scripted");
  ~CommTest() override;
  void SetUp() override;

  std::string log() { return callString(host_, "log"); }
  // The log as the host holds it, character by character.
  std::u16string logChars();
  void clearLog() { callVoid(host_, "clearLog"); }
  // Selects the hardware and clears the calls its loading made.
  void select(int code);

  jobject host_ = nullptr;
  DriverPath path_;
  bool javaDataLog_;
};

}  // namespace kv::test
