/*
 * Holds the one session record and the checked ways into it: the require functions turn an empty
 * slot into a thrown failure, so callers get a reference they need not test. startJavaSession
 * fills the port and register slots but not the engine's, so requireProtocol can still fail after
 * it.
 */
#include "frame/session.h"

#include "comm/comm_port.h"
#include "frame/raise.h"
#include "protocol/cprotocol.h"

#include <utility>

namespace kv {

namespace {
// The identification text that installers and hosts look for in the module.
[[gnu::used]] const char kIdentification[] = "KAVRO_DLL 1.0.3.0 ";
}  // namespace

Csession::Csession() = default;
Csession::~Csession() = default;

Csession& session() {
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
  // Comes first so that a missing register gives NotStarted before raise needs one to store its
  // code in.
  requireErrors();
  auto& engine = session().protocol;
  if (!engine) raise(PROTOCOL_NOT_FOUND);
  return *engine;
}

void startJavaSession(JavaVM* vm, JNIEnv* env, jobject host, bool javaDataLog) {
  auto& s = session();
  s.javaVm = vm;
  jobject previous = std::exchange(s.hostObject, nullptr);
  if (env != nullptr) {
    if (previous != nullptr) env->DeleteGlobalRef(previous);
    s.hostObject = host != nullptr ? env->NewGlobalRef(host) : nullptr;
  }
  // On a restart the new port is constructed before the assignment destroys the old one, so both
  // exist for a moment.
  s.commPort = std::make_unique<CcommPort>();
  s.errorManager = std::make_unique<CerrorManager>();
  s.javaDataLog = javaDataLog;
}

}  // namespace kv
