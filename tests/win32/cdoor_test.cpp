// The C door's start on Windows, KvJniIsp.dll as it ships, under Wine: the
// registry values it reads (written with wine reg add by cdoor_test.sh, one
// state per case), the message boxes it shows, what it writes on standard
// error and what it hands the Java runtime, up to JNI_CreateJavaVM (no Java
// runtime runs here for Windows: a stand-in jvm.dll takes the arguments).
// Each case runs in a process of its own:  cdoor_test.exe --gtest_filter=Start.CASE
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/import_hook.h"

namespace kv {
namespace {

using InitFn = int (*)();
using LastErrorFn = int (*)();
using ArgumentsFn = const char* (*)();

constexpr const char* kNoJava = "Could not find a Java Virtual Machine, cannot continue.";
constexpr const char* kNoPath = "Could not find the drev.exe key in Registry; cannot continue.";

// An export, typed as the caller knows it.
template <typename Function>
Function exported(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::filesystem::path besideThisProgram(const char* name) {
  char self[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

// The engine loaded as a host loads it, its boxes recorded, one start run.
struct Start {
  explicit Start(const char* function) {
    engine = LoadLibraryA(besideThisProgram("KvJniIsp.dll").string().c_str());
    if (engine == nullptr) return;
    boxes = std::make_unique<test::BoxRecorder>(engine);
    const auto init = exported<InitFn>(engine, function);
    const auto lastError = exported<LastErrorFn>(engine, "ispGetLastError");
    if (init == nullptr || lastError == nullptr || !*boxes) return;
    testing::internal::CaptureStderr();
    result = init();
    error = testing::internal::GetCapturedStderr();
    code = lastError();
  }
  // What the stand-in jvm.dll was given, when the engine loaded it.
  static std::string jvmArguments() {
    HMODULE jvm = GetModuleHandleA("jvm.dll");
    if (jvm == nullptr) return "(jvm.dll not loaded)";
    const auto arguments = exported<ArgumentsFn>(jvm, "kvFakeJvmArguments");
    return arguments != nullptr ? arguments() : "(not the stand-in)";
  }
  void expectOneBox(const char* text) const {
    ASSERT_EQ(boxes->calls().size(), 1U);
    const auto& box = boxes->calls().front();
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "Program Error");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  }

  HMODULE engine = nullptr;
  std::unique_ptr<test::BoxRecorder> boxes;
  int result = -1;
  int code = -1;
  std::string error;
};

#define KV_START(function)                            \
  const Start start(function);                        \
  ASSERT_NE(start.engine, nullptr) << "KvJniIsp.dll"; \
  ASSERT_TRUE(start.boxes&&* start.boxes) << "its MessageBoxA import";

// Registry: Path C:\Tools, no Java runtime.
TEST(Start, NoJavaRuntimeRegistered) {
  KV_START("ispInit");
  EXPECT_EQ(start.result, 0);
  start.expectOneBox(kNoJava);
  EXPECT_EQ(start.error, "Can't load jvm.dll\n");
  EXPECT_EQ(start.code, 0) << "the register exists and holds 0";
}

// Registry: Path, CurrentVersion 1.8, and no key for 1.8.
TEST(Start, NoKeyForTheCurrentVersion) {
  KV_START("ispInit");
  EXPECT_EQ(start.result, 0);
  start.expectOneBox(kNoJava);
  EXPECT_EQ(start.error, "Can't load jvm.dll\n");
}

// Registry: Path, CurrentVersion 1.8, RuntimeLib naming kernel32.dll.
TEST(Start, ARuntimeLibWithoutJniCreateJavaVm) {
  KV_START("ispInit");
  EXPECT_EQ(start.result, 0);
  EXPECT_TRUE(start.boxes->calls().empty()) << "found, but no runtime: no box";
  EXPECT_EQ(start.error, "Can't load jvm.dll\n");
  EXPECT_EQ(start.code, 0);
}

// Registry: Path, CurrentVersion 1.8, RuntimeLib naming a file that is not there.
TEST(Start, ARuntimeLibThatWillNotLoad) {
  KV_START("ispInit");
  EXPECT_EQ(start.result, 0);
  EXPECT_TRUE(start.boxes->calls().empty());
  EXPECT_EQ(start.error, "Can't load jvm.dll\n");
}

// Registry: a Java runtime, no Path.
TEST(Start, PathMissing) {
  KV_START("ispInit");
  EXPECT_EQ(start.result, 0);
  start.expectOneBox(kNoPath);
  EXPECT_EQ(start.error, "");
  EXPECT_EQ(GetModuleHandleA("jvm.dll"), nullptr) << "no runtime is looked for";
}

// Registry: Path C:\Tools, the stand-in runtime; KVISP_JVM_OPTIONS -Xmixed.
TEST(Start, TheVirtualMachinesArgumentsUpToItsStart) {
  KV_START("ispInit");
  EXPECT_EQ(start.result, 0);
  EXPECT_TRUE(start.boxes->calls().empty());
  EXPECT_EQ(start.error, "Can't create Java VM\n");
  EXPECT_EQ(Start::jvmArguments(),
            "10004 ignore\n"
            "-Djava.class.path=C:\\Tools\\bin\\drev.exe\n"
            "-Djava.compiler=NONE\n"
            "-Djava.util.logging.config.file=loginfo.txt\n"
            "-Xmixed\n");
}

// Registry: the stand-in runtime, no Path.
TEST(Start, NoCheckWithoutPathStartsWithAnEmptyOne) {
  KV_START("ispInitNoCheck");
  EXPECT_EQ(start.result, 0);
  EXPECT_TRUE(start.boxes->calls().empty());
  EXPECT_EQ(start.error, "Can't create Java VM\n");
  EXPECT_EQ(Start::jvmArguments(),
            "10004 ignore\n"
            "-Djava.class.path=\\bin\\drev.exe\n"
            "-Djava.compiler=NONE\n"
            "-Djava.util.logging.config.file=loginfo.txt\n");
}

}  // namespace
}  // namespace kv
