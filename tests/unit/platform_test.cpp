/*
 * Exercises the platform layer against the real system: finding and loading driver modules,
 * running threads, printing message boxes, and working out Java and installation settings. Many
 * tests steer the code through environment variables, held by scoped objects so that a setting
 * lasts for one block. Where files matter, a test builds a small directory tree under the
 * temporary directory and removes it at the end. Thread tests coordinate through atomics, and the
 * order of release and wait matters in them.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "support/capture.h"
#include "support/env_var.h"

namespace kv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where this system keeps the C maths library, as the loader found it.
fs::path mathsLibrary() {
  // RTLD_NOLOAD yields a handle only if the library is already in the process. It still takes a
  // reference, which the dlclose below gives back.
  void* handle = ::dlopen("libm.so.6", RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr) << "the C maths library is not loaded";
  // A fatal ASSERT needs a function returning void, so the failure is recorded above and an empty
  // path is returned for the caller to check.
  if (handle == nullptr) return {};
  Dl_info info{};
  fs::path path;
  // The name belongs to the loader, so it is copied into path before the handle is closed.
  if (::dladdr(::dlsym(handle, "cos"), &info) != 0 && info.dli_fname != nullptr) path = info.dli_fname;
  ::dlclose(handle);
  return path;
}

struct NameCase {
  const char* name;
  const char* file;
};

class DriverFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(DriverFileNames, MapToTheModuleFile) { EXPECT_EQ(driverFileName(GetParam().name), GetParam().file); }

// Case does not matter and a .dll ending is dropped, so "kvrs232" and "KVRS232.DLL" both give
// libKvRs232.so. A refused name gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    HardwareTable, DriverFileNames,
    testing::Values(NameCase{"kvrs232", "libKvRs232.so"}, NameCase{"KvLibUsbDfu.dll", "libKvLibUsbDfu.so"},
                    NameCase{"KvCanRs232.dll", "libKvCanRs232.so"}, NameCase{"KvCanJanz.dll", "libKvCanJanz.so"},
                    NameCase{"KvCanVector.dll", "libKvCanVector.so"}, NameCase{"KvCanIxxat.dll", "libKvCanIxxat.so"},
                    NameCase{"KvCanPeak.dll", "libKvCanPeak.so"}, NameCase{"KvCanSystec.dll", "libKvCanSystec.so"},
                    NameCase{"KVRS232.DLL", "libKvRs232.so"},
                    // names that would leave the search directory
                    NameCase{"../evil", ""}, NameCase{"/tmp/x", ""}, NameCase{"..", ""}, NameCase{"", ""}));

TEST(DriverSearchPath, EnvironmentFirstThenBesideTheEngineNeverRelative) {
  // Of the five entries between the colons, "relative" and the two empty ones are dropped, which
  // puts /opt/b directly after /opt/a.
  test::EnvVar path("KVISP_DRIVER_PATH", "/opt/a:relative:/opt/b::");
  const auto dirs = driverSearchPath();
  ASSERT_GE(dirs.size(), 3U);
  EXPECT_EQ(dirs[0], fs::path("/opt/a"));
  EXPECT_EQ(dirs[1], fs::path("/opt/b"));
  EXPECT_EQ(dirs[2], engineModuleDir() / "kvisp");
  // A program in bin/ (this one) also looks in its installation's lib*/kvisp.
  for (std::size_t i = 3; i < dirs.size(); ++i) {
    EXPECT_EQ(engineModuleDir().filename(), "bin");
    EXPECT_EQ(dirs[i].filename(), "kvisp");
    // rfind with position 0 is a prefix test: the directory two levels up must begin with the
    // installation root.
    EXPECT_EQ(dirs[i].parent_path().parent_path().string().rfind(engineModuleDir().parent_path().string(), 0), 0U);
  }
}

TEST(DriverSearchPath, FindsAModuleOnlyOnThePath) {
  // Any loadable shared object will do as a module; the C maths library is one.
  // A name no shipped module has, so that nothing beside the engine answers it.
  const fs::path maths = mathsLibrary();
  ASSERT_TRUE(maths.is_absolute()) << maths;
  // The process id keeps test runs going on at the same time out of each other's directories.
  const fs::path dir = fs::temp_directory_path() / ("kv-modules-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(maths, dir / "libKvAbsentModule.so", fs::copy_options::overwrite_existing);
  {
    test::EnvVar unset("KVISP_DRIVER_PATH", nullptr);
    EXPECT_FALSE(Module::loadDriver("KvAbsentModule.dll"));
  }
  {
    test::EnvVar path("KVISP_DRIVER_PATH", dir.c_str());
    auto module = Module::loadDriver("KvAbsentModule.dll");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->path(), dir / "libKvAbsentModule.so");
    EXPECT_NE(module->symbol("cos"), nullptr);
    EXPECT_EQ(module->symbol("NoSuchExport"), nullptr);
  }
  fs::remove_all(dir);
}

// The dynamic loader would find this library by its bare name, so a plain dlopen would succeed
// here; Module::open has to refuse.
TEST(Module, BareNamesAreNeverSearched) { EXPECT_FALSE(Module::open("libm.so.6")); }

TEST(Thread, WaitWithALimitReturnsWhileTheBodyRuns) {
  // The body refers to this variable on the test's stack, so the unlimited wait at the end must
  // return before the test does.
  std::atomic<bool> release{false};
  auto thread = Thread::start([&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(thread);
  thread->setTimeCritical();  // refused or not, the thread goes on
  EXPECT_FALSE(thread->wait(20ms));
  release = true;
  EXPECT_TRUE(thread->wait());
}

TEST(Thread, TimeCriticalIsTheTopOfTheNormalClass) {
  std::atomic<bool> release{false};
  // 100 lies outside the range of nice values and -1 is no policy, so neither check can pass
  // unless the body has stored its readings.
  std::atomic<int> nice{100};
  std::atomic<int> policy{-1};
  auto thread = Thread::start([&] {
    while (!release) std::this_thread::sleep_for(1ms);
    // Linux keeps the nice value per thread, so the thread asks with its own id.
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    policy = sched_getscheduler(0);
  });
  ASSERT_TRUE(thread);
  thread->setTimeCritical();
  // Released only after the priority call, so the body reads its values once the change has been
  // tried.
  release = true;
  ASSERT_TRUE(thread->wait());
  EXPECT_EQ(policy, SCHED_OTHER) << "never a real-time class that could starve the machine";
  if (geteuid() == 0) {
    EXPECT_EQ(nice, -20);
  } else {
    // A lower number is a higher priority. Without root the request may be refused, leaving the
    // value equal to that of the process.
    EXPECT_LE(nice, getpriority(PRIO_PROCESS, 0)) << "refused silently, never lowered";
  }
}

TEST(Thread, AnAbandonedThreadKeepsItsOwnState) {
  // The lambda holds its own shared_ptr, so the flag outlives both the Thread object and, if need
  // be, this test.
  auto flag = std::make_shared<std::atomic<int>>(0);
  {
    auto thread = Thread::start([flag] {
      std::this_thread::sleep_for(30ms);
      *flag = 1;
    });
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->wait(1ms));
  }  // the owner lets go while the body still runs
  // No owner is left to wait on, so the flag is polled, for about a second at the least before
  // giving up.
  for (int i = 0; i < 200 && *flag == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(*flag, 1);
}

TEST(MessageBox, IsOneLineOnStandardError) {
  test::CapturedFd err(2);
  messageBox("KvJniIsp Message", "KvRs232.dll not found.", BoxIcon::error);
  EXPECT_EQ(err.take(), "KvJniIsp Message: KvRs232.dll not found.\n");
}

TEST(Registry, JavaRuntimeComesFromJavaHome) {
  const fs::path home = fs::temp_directory_path() / ("kv-jdk-" + std::to_string(::getpid()));
  fs::create_directories(home / "lib" / "server");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read. The version is expected back without its quotes.
  std::ofstream(home / "release") << "IMPLEMENTOR=\"Someone\"\nJAVA_VERSION=\"21.0.2\"\n";
  {
    test::EnvVar javaHome("JAVA_HOME", home.c_str());
    EXPECT_EQ(javaCurrentVersion(), "21.0.2");
    EXPECT_FALSE(javaRuntimeLib("21.0.2")) << "no libjvm.so there yet";
    // One character is enough, as the lookup is expected to go by the file's presence and not load
    // it.
    std::ofstream(home / "lib" / "server" / "libjvm.so") << "x";
    EXPECT_EQ(javaRuntimeLib("21.0.2"), (home / "lib" / "server" / "libjvm.so").string());
  }
  {
    test::EnvVar javaHome("JAVA_HOME", "/nonexistent/jdk");
    EXPECT_FALSE(javaRuntimeLib("default")) << "a JAVA_HOME that is set wins, even when it holds nothing";
  }
  fs::remove_all(home);
}

TEST(Registry, TheBuildTimeJdkIsTheFallback) {
  test::EnvVar javaHome("JAVA_HOME", nullptr);
  ASSERT_TRUE(javaCurrentVersion());
  const auto lib = javaRuntimeLib(*javaCurrentVersion());
  ASSERT_TRUE(lib);
  EXPECT_TRUE(fs::exists(*lib));
}

TEST(Registry, HostPathFromKvispHomeAndLongValuesCountAsMissing) {
  {
    test::EnvVar home("KVISP_HOME", "/opt/kvisp/share/kvisp");
    EXPECT_EQ(hostApplicationPath(), "/opt/kvisp/share/kvisp");
  }
  {
    // The leading slash makes this one character longer than kMaxSettingLength.
    const std::string longPath = "/" + std::string(kMaxSettingLength, 'a');
    test::EnvVar home("KVISP_HOME", longPath.c_str());
    // Too long for a setting: the installed share directory answers instead.
    EXPECT_NE(hostApplicationPath(), longPath);
  }
}

TEST(Registry, TheBuildTreeIsFoundLikeAnInstallation) {
  test::EnvVar home("KVISP_HOME", nullptr);
  // The test program lives in build/bin; the share tree is build/share/kvisp.
  EXPECT_EQ(hostApplicationPath(), fs::weakly_canonical(KV_TEST_SHARE_DIR).string());
}

// The archive is used where it exists and was made after the jar, unless the
// user chose the class sharing.
TEST(Registry, TheClassDataArchiveIsUsedWhereItIsValid) {
  const fs::path home = fs::temp_directory_path() / ("kv-archive-" + std::to_string(::getpid()));
  fs::create_directories(home / "bin");
  const auto jar = home / "bin" / "drev.jar";
  const auto archive = home / "bin" / "drev.jsa";
  std::ofstream(jar) << "jar";
  EXPECT_TRUE(classDataArchiveOptions(home.string(), {}).empty()) << "no archive";
  std::ofstream(archive) << "archive";
  const auto now = fs::last_write_time(jar);
  // The times are set by hand because two files written in quick succession could carry the same
  // time. One second later makes the archive valid; one second earlier, further down, makes it
  // stale.
  fs::last_write_time(archive, now + std::chrono::seconds(1));
  const std::vector<std::string> used{"-XX:SharedArchiveFile=" + archive.string(), "-Xlog:cds=off",
                                      "-Xlog:cds+dynamic=off"};
  EXPECT_EQ(classDataArchiveOptions(home.string(), {}), used);
  EXPECT_EQ(classDataArchiveOptions(home.string(), {"-Xmixed"}), used);
  // Either a sharing switch or an archive named by the user suppresses all three options, whereas
  // the unrelated -Xmixed above changes nothing.
  EXPECT_TRUE(classDataArchiveOptions(home.string(), {"-Xmixed", "-Xshare:off"}).empty());
  EXPECT_TRUE(classDataArchiveOptions(home.string(), {"-XX:SharedArchiveFile=/elsewhere.jsa"}).empty());
  fs::last_write_time(archive, now - std::chrono::seconds(1));
  EXPECT_TRUE(classDataArchiveOptions(home.string(), {}).empty()) << "an archive older than the jar";
  fs::remove(jar);
  EXPECT_TRUE(classDataArchiveOptions(home.string(), {}).empty()) << "no jar";
  fs::remove_all(home);
}

// The home is joined directly to "/bin/drev.jar", so an empty home gives a path from the root.
TEST(Registry, ClassPathOptionAddsNoSeparator) {
  EXPECT_EQ(classPathOption("/opt/kv"), "-Djava.class.path=/opt/kv/bin/drev.jar");
  EXPECT_EQ(classPathOption(""), "-Djava.class.path=/bin/drev.jar");
}

}  // namespace
}  // namespace kv::platform
