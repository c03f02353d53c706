/*
 * Holds the one session record and gives the front doors their ways to its parts. The require
 * functions turn an absent part into an exception, while operationContext passes on what is there,
 * so its engine pointer can be null.
 */
#include "session/session.h"

#include <cstdio>
#include <utility>

#include "host/drev.h"
#include "platform/thread.h"
#include "protocol/create_protocol.h"

namespace kv {

namespace {
// The identification text that installers and hosts look for in the module.
[[gnu::used]] const char kIdentification[] = "KAVRO_DLL 1.0.3.0 ";
}  // namespace

Csession::Csession() = default;
Csession::~Csession() = default;

// False means the text went nowhere, for want of a virtual machine or a JNI environment. With
// javaDataLog set, neither standard output nor the log file gets the text.
bool Csession::log(std::string_view text) {
  if (javaVm == nullptr) return false;
  JNIEnv* env = java.callJava();
  if (env == nullptr) return false;
  if (javaDataLog) {
    java.drev(env).dataLog(std::string(text));
    return true;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (logFile.is_open()) {
    logFile.write(text.data(), static_cast<std::streamsize>(text.size()));
    logFile.flush();
  }
  return true;
}

void Csession::console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

Csession& session() {
  // Built at the first call, by one thread even if several arrive together.
  static Csession instance;
  return instance;
}

CerrorManager& requireErrors() {
  auto& errors = session().errorManager;
  if (!errors) throw NotStarted{};
  return *errors;
}

CcommPort& requirePort() {
  auto& port = session().commPort;
  if (!port) throw NotStarted{};
  return *port;
}

Cprotocol& requireProtocol() {
  // Comes first because raise needs a register to store its code in.
  requireErrors();
  auto& s = session();
  if (!s.protocol) s.report.raise(PROTOCOL_NOT_FOUND);
  return *s.protocol;
}

ops::Context operationContext() {
  auto& s = session();
  return {s.protocol.get(), s.commands,        s.java,
          s.nativeBuffer,   s.report,          s,
          s.bootloaderSize, s.failedSelection, s.transports.hardwareCode};
}

image::Context fileContext() {
  auto& s = session();
  return {s.java, s.report, s.nativeBuffer, s};
}

ocd::Context ocdContext() { return {requirePort(), session().report}; }

void createProtocol(std::string_view name) {
  auto& s = session();
  // The old engine goes before the new one is made, so none is left if makeEngine throws.
  s.protocol.reset();
  s.protocol = makeEngine(name, {s.transports.rs232, s.transports.can, s.transports.usb, s.commands, s.report});
}

// The flag stays set until takeStopRequest exchanges it for 0 or dropStopRequest clears it.
void requestStop() {
  // The thread is let go at once; it needs nothing but the session.
  (void)platform::Thread::start([] { session().stopRequested = 1; });
}

}  // namespace kv
