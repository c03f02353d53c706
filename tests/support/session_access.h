// The session's parts as the tests reach them: the register and the log,
// the command table, the driver selection and the port's open, and what the
// operations hand the engines.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/open_serial.h"
#include "comm/select_driver.h"
#include "frame/failure.h"
#include "host/drev.h"
#include "protocol/cprotocol.h"
#include "session/session.h"
#include "support/ground.h"

namespace kv::test {

inline void setError(std::int32_t code) { session().report.setError(code); }
inline void setError(std::int32_t code, std::string detail) { session().report.setError(code, std::move(detail)); }
inline std::int32_t lastError() { return session().report.lastError(); }
inline std::string lastErrorDetail() { return session().report.lastErrorDetail(); }
[[noreturn]] inline void raise(STATUS code) { session().report.raise(code); }
[[noreturn]] inline void raise(STATUS code, std::string detail) { session().report.raise(code, std::move(detail)); }
[[noreturn]] inline void raiseInt(std::int32_t code) { session().report.raiseInt(code); }
inline bool debugMode() { return session().report.debugMode(); }
inline bool logText(std::string_view text) { return session().report.log(text); }

inline void fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength) {
  session().commands.fetchCommand(name, command, replyLength);
}
inline host::Drev drev(JNIEnv* env) { return session().java.drev(env); }

inline bool selectDriver(std::int32_t code) { return kv::selectDriver(requirePort(), code); }
inline bool openSerialPort(const std::string& port, std::uint32_t baud) {
  return kv::openSerialPort(requirePort(), session().commands, port, baud);
}

// The memory index the operations hand the engines (the host's current
// buffer), and the image of an engine call.
const MemoryIndex& memory();
inline Image image() { return {session().nativeBuffer, memory(), session().bootloaderSize}; }

}  // namespace kv::test
