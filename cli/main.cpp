// kvisp: programs a target through the engine's C door. A part, a hardware
// choice and a list of operations: read, checked, then run in order up to the
// first failure.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "confirmation.h"
#include "console.h"
#include "console_observer.h"
#include "exit_codes.h"
#include "failure.h"
#include "fan_out_observer.h"
#include "file_formats.h"
#include "frame_recording.h"
#include "host_files.h"
#include "interrupt.h"
#include "part_list.h"
#include "plan.h"
#include "production_commands.h"
#include "production_observer.h"
#include "runner.h"
#include "safe_defaults.h"
#include "session.h"

namespace kvisp {

namespace {

constexpr const char* kVersion = "1.0.3";

void printList(const std::vector<std::string>& names) {
  for (const auto& name : names) std::printf("%s\n", name.c_str());
}

// --version, --list-devices, --list-protocols: answered without a target.
bool answeredWithoutTarget(const Request& request, const std::vector<Command>& commands) {
  if (request.version) {
    std::printf("kvisp %s\nengine: %s\n", kVersion, engineIdentification().c_str());
    return true;
  }
  if (request.listDevices && request.listedPart.empty()) printPartList();
  if (request.listDevices && !request.listedPart.empty()) printPart(request.listedPart, commands);
  if (request.listProtocols) printList(protocolNames());
  return request.listDevices || request.listProtocols;
}

// Makes the Java VM leave the signals to kvisp (Ctrl-C must reach the
// watcher, not shut the VM down in the middle of a block) and keep no
// performance-data file: the VM is never shut down, so it would leave one in
// /tmp/hsperfdata_USER after every run. -Xmixed brings the JIT compilers back
// after the engine's own -Djava.compiler=NONE: the host's start, its calls
// from every block and its file loads run compiled. Given later, the user's
// options win (-Xint, -Djava.compiler=NONE).
void kvispJavaOptions() {
  std::string options = "-Xrs -XX:-UsePerfData -Xmixed";
  if (const char* user = std::getenv("KVISP_JVM_OPTIONS"); user != nullptr && *user != '\0') {
    options.append(" ").append(user);
  }
  setenv("KVISP_JVM_OPTIONS", options.c_str(), 1);
}

int run(int argc, char** argv) {
  const auto commands = allCommands();
  Request request = parseCommandLine(commands, argc, argv);
  if (request.configuration.show) {
    printConfiguration(request.configuration);
    return kSuccess;
  }
  if (answeredWithoutTarget(request, commands)) return kSuccess;
  checkFrameRecording(request);
  if (request.production.records.given) return listRecords(request.production.records);
  if (request.production.pools.given) return serialPools(request.production.pools);
  checkProductionOptions(request);
  if (request.production.gang.given) return runGang(request, argc, argv);
  RunTarget target = prepareRun(commands, request.options, request.operations);
  if (request.plan) return printPlan(request.options, request.operations);
  confirmWrites(request.options, request.operations);
  reserveStandardOutputForData(request.operations);
  const FrameRecording recording(request, argc, argv);

  kvispJavaOptions();
  ConsoleObserver console(request.options);
  ProductionObserver production(request.options, request.operations, kVersion);
  FanOutObserver observers({&production, &console});
  Session session(request.options, std::move(target), observers);
  if (production.drawsSerials()) session.serials = &production;
  // A run whose end is recorded or told ends through the runner, also on Ctrl-C.
  if (request.options.json || !request.options.record.empty() || production.drawsSerials()) finishStepsOnInterrupt();
  const ExitCode status = runOperations(session, request.operations, observers);
  return recording.ended(status == kSuccess ? production.finalStatus() : status);
}

}  // namespace

}  // namespace kvisp

int main(int argc, char** argv) {
  kvisp::watchInterrupts();
  try {
    return kvisp::run(argc, argv);
  } catch (const kvisp::Exit& e) {
    return e.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvisp: %s\n", e.what());
  }
  return kvisp::kFailure;
}
