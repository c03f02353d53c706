/*
 * Copies one command's text and reply length out of the host's Java table through JNI.
 */
#include "protocol/fetch_command.h"

#include "frame/java.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "host/drev.h"

namespace kv {

void fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength) {
  if (session().javaVm == nullptr) return;
  JNIEnv* env = callJava();
  if (env == nullptr) return;
  const host::ProtocolTable table = host::Drev(env).protocol();
  const host::LocalRef javaName = host::javaString(env, name);
  const auto jname = static_cast<jstring>(javaName.get());
  auto text = table.command(jname);
  // Raising before either assignment leaves both outputs unchanged for a missing name and keeps
  // the dereference below valid.
  if (!text) raise(COMMAND_NOT_FOUND);
  command = std::move(*text);
  replyLength = table.expectedNumChars(jname);
}

}  // namespace kv
