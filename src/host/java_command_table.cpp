/*
 * Reads a command's text and reply length from the host's Java protocol table and passes one
 * update to it. fetchCommand attaches the calling thread if need be; updateCanCmds works only on a
 * thread the VM already knows and throws otherwise.
 */
#include "host/java_command_table.h"

#include "frame/failure.h"
#include "frame/report.h"
#include "host/drev.h"
#include "host/java.h"

namespace kv::host {

void JavaCommandTable::fetchCommand(std::string_view name, std::string& command, std::int32_t& replyLength) const {
  // Without a VM or an environment both outputs keep the caller's values and nothing is raised.
  if (!java_.hasVm()) return;
  JNIEnv* env = java_.callJava();
  if (env == nullptr) return;
  const ProtocolTable table = java_.drev(env).protocol();
  const LocalRef javaName = javaString(env, name, java_.report());
  const auto jname = static_cast<jstring>(javaName.get());
  auto text = table.command(jname);
  if (!text) java_.report().raise(COMMAND_NOT_FOUND);
  command = std::move(*text);
  replyLength = table.expectedNumChars(jname);
}

void JavaCommandTable::updateCanCmds(std::int32_t value) const {
  JNIEnv* env = java_.attachedEnv();
  if (env == nullptr) throw Failure{COMMAND_NOT_FOUND};
  java_.drev(env).protocol().updateCanCmds(value);
}

}  // namespace kv::host
