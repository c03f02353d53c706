// ispInit, ispInitNoCheck and ispExit: a session for a host without Java, on a Java
// virtual machine started in the calling process, or on the one already
// running there (a process can hold one virtual machine only).
#include <jni.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "frame/entry.h"
#include "frame/error_manager.h"
#include "host/java.h"
#include "jni/java2c.h"
#include "kvjniisp.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "session/session.h"

namespace kv {

namespace {

using CreateJavaVm = jint (*)(JavaVM**, void**, void*);
using GetCreatedJavaVms = jint (*)(JavaVM**, jsize, jsize*);

constexpr const char* kProgramError = "Program Error";
constexpr const char* kNoJavaVm = "Could not find a Java Virtual Machine, cannot continue.";

// The runtime library stays loaded as long as the process, like its VM.
std::optional<platform::Module>& runtimeModule() {
  static auto* module = new std::optional<platform::Module>();
  return *module;
}

// The virtual machine of this process, whoever started it: this library in an
// earlier init, or the launcher of a Java host that loaded the library.
JavaVM* runningVm() {
  auto created =
      reinterpret_cast<GetCreatedJavaVms>(platform::loadedModuleSymbol("libjvm.so", "JNI_GetCreatedJavaVMs"));
  if (created == nullptr && runtimeModule()) {
    created = reinterpret_cast<GetCreatedJavaVms>(runtimeModule()->symbol("JNI_GetCreatedJavaVMs"));
  }
  if (created == nullptr) return nullptr;
  JavaVM* vm = nullptr;
  jsize count = 0;
  if (created(&vm, 1, &count) != JNI_OK || count < 1) return nullptr;
  return vm;
}

// The Java runtime lookup: version, runtime library, its JNI_CreateJavaVM.
// The box only for a runtime that is not known at all.
CreateJavaVm findCreateJavaVm() {
  const auto version = platform::javaCurrentVersion();
  const auto library = version ? platform::javaRuntimeLib(*version) : std::nullopt;
  if (!library) {
    platform::messageBox(kProgramError, kNoJavaVm, platform::BoxIcon::warning);
    return nullptr;
  }
  if (!runtimeModule()) runtimeModule() = platform::Module::open(*library);
  if (!runtimeModule()) return nullptr;
  return reinterpret_cast<CreateJavaVm>(runtimeModule()->symbol("JNI_CreateJavaVM"));
}

// The engine's three options, exactly, the class-data archive where there is
// a valid one, then the user's own.
std::vector<std::string> vmOptions(const std::string& hostPath) {
  std::vector<std::string> options{platform::classPathOption(hostPath), "-Djava.compiler=NONE",
                                   "-Djava.util.logging.config.file=loginfo.txt"};
  auto extras = platform::extraJavaVmOptions();
  for (auto& archive : platform::classDataArchiveOptions(hostPath, extras)) options.push_back(std::move(archive));
  for (auto& extra : extras) options.push_back(std::move(extra));
  return options;
}

JavaVM* createVm(const std::vector<std::string>& texts, CreateJavaVm create) {
  std::vector<JavaVMOption> options;
  options.reserve(texts.size());
  for (const auto& text : texts) options.push_back({const_cast<char*>(text.c_str()), nullptr});
  JavaVMInitArgs args{};
  args.version = host::kJniVersion;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_TRUE;
  JavaVM* vm = nullptr;
  void* env = nullptr;
  if (create(&vm, &env, &args) < 0) return nullptr;
  return vm;
}

// Step 7: the host object, constructed with two false flags. The natives of
// Java2c are bound right away: a VM started here does not find them among the
// process's symbols, and the host reaches createProtocol through them.
jobject constructHost(const host::Java& java, JNIEnv* env) {
  jclass drev = env->FindClass("com/kavro/drev/Drev");
  java.checkJava(env);
  jmethodID ctor = env->GetMethodID(drev, "<init>", "(ZZ)V");
  java.checkJava(env);
  jobject local = env->NewObject(drev, ctor, JNI_FALSE, JNI_FALSE);
  java.checkJava(env);
  jobject global = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
  env->DeleteLocalRef(drev);
  java.checkJava(env);
  jni::registerJava2cNatives(env);
  return global;
}

int startCSession(bool checkHostPath) {
  auto& s = session();
  s.errorManager = std::make_unique<CerrorManager>();
  const auto hostPath = platform::hostApplicationPath();
  if (!hostPath && checkHostPath) {
    platform::messageBox(kProgramError, "Could not find the drev.exe key in Registry; cannot continue.",
                         platform::BoxIcon::warning);
    return 0;
  }
  const auto options = vmOptions(hostPath.value_or(""));

  JavaVM* vm = runningVm();
  if (vm == nullptr) {
    const CreateJavaVm create = findCreateJavaVm();
    if (create == nullptr) {
      std::fputs("Can't load jvm.dll\n", stderr);
      return 0;
    }
    vm = createVm(options, create);
    if (vm == nullptr) {
      std::fputs("Can't create Java VM\n", stderr);
      return 0;
    }
  }
  s.javaVm = vm;
  JNIEnv* env = s.java.callJava();
  if (env == nullptr) return 0;

  jobject host = constructHost(s.java, env);
  if (s.hostObject != nullptr) env->DeleteGlobalRef(s.hostObject);
  s.hostObject = host;
  s.javaDataLog = false;
  s.commPort = std::make_unique<CcommPort>(s.transports);
  return 1;
}

}  // namespace

}  // namespace kv

extern "C" {

KV_API int ispInit(void) {
  return kv::guardEntry(0, [] { return kv::startCSession(true); });
}

KV_API int ispInitNoCheck(void) {
  return kv::guardEntry(0, [] { return kv::startCSession(false); });
}

KV_API void ispExit(void) { kv::endSession(); }

}  // extern "C"
