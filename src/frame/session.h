// The process-wide session record: one instance from the loading of the
// library to its unloading, shared by both front doors.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "comm/driver_entry_points.h"
#include "comm/hardware_kind.h"
#include "frame/error_manager.h"
#include "frame/native_buffer.h"
#include "platform/module.h"

namespace kv {

class Cprotocol;
class CcommPort;

struct Csession {
  Csession();
  ~Csession();
  Csession(const Csession&) = delete;
  Csession& operator=(const Csession&) = delete;

  std::unique_ptr<Cprotocol> protocol;
  std::unique_ptr<CerrorManager> errorManager;  // also holds the debug flag
  std::unique_ptr<CcommPort> commPort;
  JavaVM* javaVm = nullptr;
  jobject hostObject = nullptr;  // global reference to the host's Drev
  bool javaDataLog = false;
  std::int32_t hardwareCode = 0;
  std::int32_t hardwareKind = HARDWARE_NONE;
  std::optional<platform::Module> driverModule;
  DriverEntryPoints driver;  // resolved from driverModule
  NativeBuffer nativeBuffer;
  // The three values that cross threads while a long operation runs.
  std::atomic<double> taskCompletionPercent{0.0};
  std::atomic<std::uint8_t> stopRequested{0};
  std::atomic<std::uint32_t> currHiAddr{0};
  std::string protocolList;
  std::ofstream logFile;
  std::atomic<std::uint32_t> frameCounter{1};
  std::uint32_t bootloaderSize = 0;
};

Csession& session();

// Thrown when an entry point runs before any init created what it needs; the
// entry frame turns it into the entry point's failure value. No code is
// stored, as there may be no register to store it in.
struct NotStarted {};

CerrorManager& requireErrors();  // throws NotStarted
CcommPort& requirePort();        // throws NotStarted
// The protocol engine; without one, stores 8 PROTOCOL_NOT_FOUND and throws it
// (NotStarted before any init).
Cprotocol& requireProtocol();

// Starts a session from the Java host: records the VM, takes a global reference
// to the host object and creates the port and the register, in that order.
// Objects of an earlier start are released.
void startJavaSession(JavaVM* vm, JNIEnv* env, jobject host, bool javaDataLog);

}  // namespace kv
