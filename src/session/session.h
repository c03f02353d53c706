// The session room: the one place that knows every layer. The process-wide
// session record owns the parts (engine, transports and port, register and
// log, the host's virtual machine and objects, the image, the progress) from
// the loading of the library to its unloading; the front doors take it with
// session() and hand each layer the context it works on.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "comm/comm_port.h"
#include "frame/error_manager.h"
#include "frame/log.h"
#include "frame/progress.h"
#include "frame/report.h"
#include "host/java.h"
#include "host/java_command_table.h"
#include "host/native_buffer.h"
#include "image/image_files.h"
#include "ocd/ocd_programmer.h"
#include "operations/context.h"
#include "protocol/cprotocol.h"

namespace kv {

// The record implements the log sink (the host's dataLog when the session
// logs to Java, else standard output and the open log file) and the progress
// observer (the values hosts read while a long operation runs).
struct Csession final : LogSink, ProgressObserver {
  Csession();
  ~Csession();
  Csession(const Csession&) = delete;
  Csession& operator=(const Csession&) = delete;

  bool log(std::string_view text) override;
  void console(std::string_view text) override;
  void percent(double done) override { taskCompletionPercent = done; }
  void highestAddress(std::uint32_t address) override { currHiAddr = address; }
  bool takeStopRequest() override { return stopRequested.exchange(0) != 0; }
  void dropStopRequest() override { stopRequested = 0; }

  std::unique_ptr<CerrorManager> errorManager;  // also holds the debug flag
  Report report{errorManager, *this};
  JavaVM* javaVm = nullptr;
  jobject hostObject = nullptr;  // global reference to the host's Drev
  bool javaDataLog = false;
  host::Java java{javaVm, hostObject, report};
  host::JavaCommandTable commands{java};
  NativeBuffer nativeBuffer{java};
  std::atomic<std::uint32_t> frameCounter{1};
  Transports transports{report, frameCounter};
  std::unique_ptr<CcommPort> commPort;
  std::unique_ptr<Cprotocol> protocol;
  // The three values that cross threads while a long operation runs.
  std::atomic<double> taskCompletionPercent{0.0};
  std::atomic<std::uint8_t> stopRequested{0};
  std::atomic<std::uint32_t> currHiAddr{0};
  std::string protocolList;
  std::ofstream logFile;
  std::uint32_t bootloaderSize = 0;
  // The code of the last memory selection that did not reach the target (0
  // when it did): the target is on another memory than the host's buffer.
  std::int32_t failedSelection = 0;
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

// What each layer is handed for one call.
ops::Context operationContext();
image::Context fileContext();
ocd::Context ocdContext();  // throws NotStarted

// Starts a session from the Java host: records the VM, takes a global reference
// to the host object and creates the port and the register, in that order.
// Objects of an earlier start are released.
void startJavaSession(JavaVM* vm, JNIEnv* env, jobject host, bool javaDataLog);

// Ends the session (ispExit, quit): logs the exit banner and closes the log
// file in debug mode, closes the port and unloads the driver module, deletes
// the port and the register, releases the native buffer and has the host close
// its log file. Safe to call again: it then only asks the host.
void endSession() noexcept;

// Deletes the session's engine, then creates the one of the name with the
// session's parts; an unknown name shows its message box and leaves the
// session without an engine.
void createProtocol(std::string_view name);

// stopCurrentOperation: starts a short thread that sets the session's
// stopRequested and returns at once, neither waiting nor reporting.
void requestStop();

}  // namespace kv
