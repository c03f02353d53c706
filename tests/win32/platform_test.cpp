// The Windows half of the platform layer, under Wine: the registry values the
// C door starts from, modules, threads, message boxes, files and their
// replacement.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/replacement.h"
#include "platform/system_text.h"
#include "platform/thread.h"
#include "support/env_var.h"
#include "support/import_hook.h"

namespace kv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each version's settings sit in a subkey of this one, such as "...\\1.8", and the CurrentVersion
// value held here names the subkey to read.
constexpr const char* kJavaKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
constexpr const char* kHostKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\drev.exe";

// Values written under HKEY_LOCAL_MACHINE for one test; the keys go with it.
class MachineKeys {
 public:
  // Clearing on entry as well as on exit matters: a run that died before its destructor leaves its
  // values behind, and tests that expect nullopt at the start would then find them.
  MachineKeys() { clear(); }
  ~MachineKeys() { clear(); }
  MachineKeys(const MachineKeys&) = delete;
  MachineKeys& operator=(const MachineKeys&) = delete;

  // Creates the key with its missing parents, or opens it when it exists, so one test can write
  // several values under the same key. An ASSERT returns from this helper only, so the calling
  // test goes on after a failure here.
  static void text(const std::string& key, const char* name, const std::string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The stored size counts the terminator: a text of 1023 characters is written as 1024 bytes.
    EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }
  // Stores four bytes as REG_DWORD, so a value has the expected name but not the text type the
  // readers want.
  static void number(const std::string& key, const char* name, DWORD value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }

 private:
  // Takes the subkeys too, whoever wrote them, so tests using these keys must not run side by side
  // on one registry. The results are not looked at because an absent key is the usual case on
  // entry.
  static void clear() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kJavaKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kHostKey);
  }
};

struct ValueCase {
  const char* what;
  std::size_t length;  // characters of the stored text, its terminator not counted
  bool found;
};

// The cases count characters while the limit is in bytes, one more for the terminator: 1023
// characters make 1024 bytes and are found, 1024 make 1025 and are missing. A value of length 0 is
// still found, which keeps an empty Path apart from an absent one.
class RegistryLength : public testing::TestWithParam<ValueCase> {};

// At most 1024 bytes of data, the terminator among them.
TEST_P(RegistryLength, LongerThan1024BytesIsMissing) {
  const MachineKeys keys;
  const std::string path(GetParam().length, 'p');
  MachineKeys::text(kHostKey, "Path", path);
  const auto value = hostApplicationPath();
  EXPECT_EQ(value.has_value(), GetParam().found) << GetParam().what;
  if (value) {
    EXPECT_EQ(*value, path);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryLength,
                         testing::Values(ValueCase{"empty, but there", 0, true}, ValueCase{"short", 8, true},
                                         ValueCase{"1024 bytes with its terminator", 1023, true},
                                         ValueCase{"1025 bytes", 1024, false}));

TEST(Registry, FindsTheRuntimeThroughItsCurrentVersion) {
  const MachineKeys keys;
  EXPECT_EQ(javaCurrentVersion(), std::nullopt);
  MachineKeys::text(kJavaKey, "CurrentVersion", "1.8");
  MachineKeys::text(std::string(kJavaKey) + "\\1.8", "RuntimeLib", "C:\\Java\\bin\\client\\jvm.dll");
  // A second installed version with another path: the lookup has to follow the version it is
  // given, not take whichever subkey it meets first.
  MachineKeys::text(std::string(kJavaKey) + "\\11", "RuntimeLib", "C:\\Other\\jvm.dll");
  EXPECT_EQ(javaCurrentVersion(), "1.8");
  EXPECT_EQ(javaRuntimeLib("1.8"), "C:\\Java\\bin\\client\\jvm.dll");
  EXPECT_EQ(javaRuntimeLib("9"), std::nullopt) << "a version without its key";
}

TEST(Registry, AValueOfAnotherTypeIsMissing) {
  const MachineKeys keys;
  // The key and the name both exist here, so only the type of the value can make the version
  // missing.
  MachineKeys::number(kJavaKey, "CurrentVersion", 8);
  EXPECT_EQ(javaCurrentVersion(), std::nullopt);
  EXPECT_EQ(hostApplicationPath(), std::nullopt) << "no key at all";
}

TEST(Registry, TheClassPathIsGluedToThePathWithoutASeparator) {
  EXPECT_EQ(classPathOption("C:\\Tools"), "-Djava.class.path=C:\\Tools\\bin\\drev.exe");
  // The tail "\\bin\\drev.exe" is appended as it stands. A path that already ends in a backslash
  // therefore gets two, and an empty path gives an option that starts at the root of the current
  // drive.
  EXPECT_EQ(classPathOption("C:\\Tools\\"), "-Djava.class.path=C:\\Tools\\\\bin\\drev.exe");
  EXPECT_EQ(classPathOption(""), "-Djava.class.path=\\bin\\drev.exe");
  EXPECT_TRUE(classDataArchiveOptions("C:\\Tools", {}).empty());
}

TEST(Registry, TheUsersOptionsComeFromTheEnvironment) {
  // The leading blank, the tab and the trailing blank all separate, and none of them yields an
  // empty option: two options come out.
  const test::EnvVar options("KVISP_JVM_OPTIONS", " -Xmixed\t-Dx=1 ");
  EXPECT_EQ(extraJavaVmOptions(), (std::vector<std::string>{"-Xmixed", "-Dx=1"}));
}

struct NameCase {
  const char* name;
  const char* file;
};

class DriverFileNames : public testing::TestWithParam<NameCase> {};

// An empty result means the name is refused. A name without an extension gains ".dll"; one that
// has it, in either case of letters, is kept unchanged. A separator, a drive colon or dots alone
// are refused, since the name is to be joined to a search directory.
TEST_P(DriverFileNames, KeepTheTableNameWithTheSystemsExtension) {
  EXPECT_EQ(driverFileName(GetParam().name), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(HardwareTable, DriverFileNames,
                         testing::Values(NameCase{"kvrs232", "kvrs232.dll"},
                                         NameCase{"KvLibUsbDfu.dll", "KvLibUsbDfu.dll"},
                                         NameCase{"KvCanRs232.dll", "KvCanRs232.dll"},
                                         NameCase{"KvCanPeak.DLL", "KvCanPeak.DLL"},
                                         // names that would leave the search directory
                                         NameCase{"..\\evil", ""}, NameCase{"../evil", ""}, NameCase{"C:evil", ""},
                                         NameCase{"\\\\server\\share\\x", ""}, NameCase{"..", ""}, NameCase{"", ""}));

TEST(DriverSearchPath, EnvironmentFirstThenBesideTheEngine) {
  // Of the four entries the relative one and the empty one are dropped, which leaves two, in their
  // order, with the engine's directory after them.
  const test::EnvVar path("KVISP_DRIVER_PATH", "C:\\a;relative;;D:\\b");
  const auto dirs = driverSearchPath();
  ASSERT_EQ(dirs.size(), 3U);
  EXPECT_EQ(dirs[0], fs::path("C:\\a"));
  EXPECT_EQ(dirs[1], fs::path("D:\\b"));
  EXPECT_EQ(dirs[2], engineModuleDir());
}

TEST(DriverSearchPath, FindsTheSerialModuleBesideTheEngine) {
  // This program is built into the directory of the engine and its modules.
  const test::EnvVar unset("KVISP_DRIVER_PATH", nullptr);
  // The name comes without its extension, as a hardware table may give it, so this also runs the
  // file name rule checked above.
  auto module = Module::loadDriver("kvrs232");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->path(), engineModuleDir() / "kvrs232.dll");
  EXPECT_NE(module->symbol("OpenRS232"), nullptr);
  EXPECT_EQ(module->symbol("NoSuchExport"), nullptr);
  EXPECT_FALSE(Module::loadDriver("KvCanAbsent.dll"));
}

TEST(Module, BareNamesAreNeverSearched) {
  // kernel32.dll is already loaded in the process and the system's own search would find it, so a
  // refusal here shows that a name without a directory is turned down before any search.
  EXPECT_FALSE(Module::open("kernel32.dll"));
  EXPECT_TRUE(Module::open("C:\\windows\\system32\\kernel32.dll"));
}

TEST(Module, FindsWhatTheProcessHasLoadedWithoutLoadingIt) {
  EXPECT_NE(loadedModuleSymbol("kernel32.dll", "GetTickCount"), nullptr);
  EXPECT_EQ(loadedModuleSymbol("jvm.dll", "JNI_GetCreatedJavaVMs"), nullptr);
  // GetModuleHandleA loads nothing itself, so this shows that the failed lookup above did not
  // bring the module in.
  EXPECT_EQ(GetModuleHandleA("jvm.dll"), nullptr);
}

TEST(Thread, WaitWithALimitReturnsWhileTheBodyRuns) {
  // The body holds this by reference, so the test must not return while the body runs; the wait
  // without a limit at the end sees to that.
  std::atomic<bool> release{false};
  auto thread = Thread::start([&] {
    while (!release) Sleep(1);
  });
  ASSERT_TRUE(thread);
  EXPECT_FALSE(thread->wait(20ms));
  release = true;
  EXPECT_TRUE(thread->wait());
}

TEST(Thread, RunsAtTimeCriticalPriority) {
  std::atomic<bool> release{false};
  // Starts as the value GetThreadPriority returns on failure, so a body that never stored a
  // priority cannot pass for a time-critical one.
  std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
  auto thread = Thread::start([&] {
    while (!release) Sleep(1);
    priority = GetThreadPriority(GetCurrentThread());
  });
  ASSERT_TRUE(thread);
  // Must come before the release: the body spins until then, so it reads its priority only after
  // the change.
  thread->setTimeCritical();
  release = true;
  ASSERT_TRUE(thread->wait());
  EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
}

TEST(Thread, AnAbandonedThreadKeepsItsOwnState) {
  // Both flags are shared and copied into the body, because the thread outlives its owner and may
  // outlive this test when an assertion ends it early. Captured references would then point into a
  // dead stack frame.
  auto flag = std::make_shared<std::atomic<int>>(0);
  auto go = std::make_shared<std::atomic<bool>>(false);
  {
    auto thread = Thread::start([flag, go] {
      while (!*go) Sleep(1);
      *flag = 1;
    });
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->wait(1ms));
  }  // the owner lets go while the body still runs
  *go = true;
  // With the owner gone there is nothing left to wait on, so the flag is polled, for at least 2000
  // times 5 ms, about ten seconds, before the test gives up.
  for (int i = 0; i < 2000 && *flag == 0; ++i) Sleep(5);
  EXPECT_EQ(*flag, 1);
}

struct BoxCase {
  BoxIcon icon;
  UINT type;
};

class MessageBoxes : public testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxes, HaveNoOwnerAnOkButtonAndTheIcon) {
  // The layer under test is linked into this program, so the program's own import is hooked, where
  // the C door's tests hook the engine's. The check that follows comes before the call because an
  // unhooked call would show a real box.
  const test::BoxRecorder boxes(GetModuleHandleA(nullptr));
  ASSERT_TRUE(boxes);
  messageBox("KvJniIsp Message", "KvRs232.dll not found.", GetParam().icon);
  ASSERT_EQ(boxes.calls().size(), 1U);
  const auto& box = boxes.calls().front();
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, "KvJniIsp Message");
  EXPECT_EQ(box.text, "KvRs232.dll not found.");
  EXPECT_EQ(box.type, MB_OK | GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Icons, MessageBoxes,
                         testing::Values(BoxCase{BoxIcon::none, 0}, BoxCase{BoxIcon::error, MB_ICONERROR},
                                         BoxCase{BoxIcon::warning, MB_ICONWARNING},
                                         BoxCase{BoxIcon::information, MB_ICONINFORMATION}));

// Without a display the system's own box returns at once: an unattended run
// never waits for an answer.
TEST(MessageBox, ReturnsWithoutADisplay) { messageBox("Program Error", "no answer needed", BoxIcon::warning); }

class Files : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs at the same time out of each other's directory, which matters
    // to the tests that count its entries.
    dir = fs::temp_directory_path() / ("kv-files-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a file still held open cannot turn the
    // clean-up into an exception.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  [[nodiscard]] std::string file(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(Files, ReadAndReplaceInBinary) {
  const int out = openFile(file("image.hex").c_str(), FileAccess::replace);
  ASSERT_GE(out, 0);
  // In text mode the line feed would be written as two characters and the file would hold 5 bytes,
  // not 4.
  EXPECT_EQ(_write(out, ":00\n", 4), 4);
  EXPECT_EQ(_close(out), 0);
  EXPECT_EQ(fs::file_size(dir / "image.hex"), 4U) << "no carriage return added";
  const int in = openFile(file("image.hex").c_str(), FileAccess::read);
  ASSERT_GE(in, 0);
  char text[8] = {};
  EXPECT_EQ(_read(in, text, sizeof text), 4);
  EXPECT_STREQ(text, ":00\n");
  EXPECT_EQ(_close(in), 0);
}

struct RefusedPath {
  const char* path;
  int error;
};

class FilesRefused : public Files, public testing::WithParamInterface<RefusedPath> {};

// Devices wait for their line or keyboard: no name may reach one.
TEST_P(FilesRefused, WithTheReason) {
  for (const FileAccess access : {FileAccess::read, FileAccess::replace}) {
    // Cleared for each access, so that the reason checked was set by this very call and not left
    // over from the one before.
    errno = 0;
    EXPECT_EQ(openFile(GetParam().path, access), -1) << GetParam().path;
    EXPECT_EQ(errno, GetParam().error) << GetParam().path;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, FilesRefused,
                         testing::Values(RefusedPath{"COM1", ENXIO}, RefusedPath{"C:\\images\\com5.hex", ENXIO},
                                         RefusedPath{"con", ENXIO}, RefusedPath{"NUL.txt", ENXIO},
                                         RefusedPath{"lpt1", ENXIO}, RefusedPath{"\\\\.\\COM5", ENXIO},
                                         RefusedPath{"\\\\.\\pipe\\kv", ENXIO},
                                         RefusedPath{"\\\\?\\GLOBALROOT\\Device\\Null", ENXIO}));

TEST_F(Files, SayWhyTheyWouldNotOpen) {
  errno = 0;
  EXPECT_EQ(openFile(file("absent.hex").c_str(), FileAccess::read), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(openFile(dir.string().c_str(), FileAccess::read), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(openFile(nullptr, FileAccess::read), -1);
  EXPECT_EQ(errno, EFAULT);
  // Names that only look like devices are files.
  for (const char* name : {"com10.hex", "console.hex", "com.hex"}) {
    const int fd = openFile(file(name).c_str(), FileAccess::replace);
    EXPECT_GE(fd, 0) << name;
    if (fd >= 0) _close(fd);
  }
}

// The file's contents; "(none)" when there is no such file.
std::string contents(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "(none)";
  const int fd = openFile(path.c_str(), FileAccess::read);
  if (fd < 0) return "(unreadable)";
  char text[64] = {};
  // One byte less than the buffer, so at most 63 characters come back; a longer file would be cut
  // without notice. The tests write three.
  const int n = _read(fd, text, sizeof text - 1);
  _close(fd);
  return n < 0 ? "(unreadable)" : std::string(text, static_cast<std::size_t>(n));
}

// Writes straight to the target through openFile, without a Replacement, to set up the file that a
// replacement then meets.
void put(const std::string& path, const char* text) {
  const int fd = openFile(path.c_str(), FileAccess::replace);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(_write(fd, text, static_cast<unsigned>(std::strlen(text))), static_cast<int>(std::strlen(text)));
  _close(fd);
}

// Begins a replacement and writes the text into it, closed; the caller
// completes or gives it up.
Replacement written(const std::string& target, const char* text) {
  // On failure fd is negative and error holds the reason; the object is returned as it is for the
  // caller to check. On success fd keeps its number after the close, so callers use it only as the
  // sign of success and must not write to it.
  Replacement replacement = beginReplacement(target);
  if (replacement.fd >= 0) {
    EXPECT_EQ(_write(replacement.fd, text, static_cast<unsigned>(std::strlen(text))),
              static_cast<int>(std::strlen(text)));
    EXPECT_EQ(_close(replacement.fd), 0);
  }
  return replacement;
}

// A count of 1 after a replacement means the target alone is there, with no temporary file beside
// it.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(Files, AReplacementTakesTheTargetsPlaceOnlyOnceComplete) {
  for (const bool existing : {false, true}) {
    const std::string target = file("image.hex");
    if (existing) put(target, "old");
    const Replacement replacement = written(target, "new");
    ASSERT_GE(replacement.fd, 0) << replacement.error;
    EXPECT_EQ(fs::path(replacement.temporary).parent_path(), dir) << "beside the target";
    EXPECT_EQ(contents(target), existing ? "old" : "(none)");
    EXPECT_TRUE(completeReplacement(replacement));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(dir), 1U) << "no temporary file left";
    // Empties the directory for the second round, which puts its own old file there and counts
    // entries again.
    fs::remove(target);
  }
}

TEST_F(Files, AReplacementGivenUpLeavesTheTargetAsItWas) {
  const std::string target = file("image.hex");
  put(target, "old");
  const Replacement replacement = written(target, "new");
  ASSERT_GE(replacement.fd, 0);
  abandonReplacement(replacement);
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(dir), 1U);
}

// A target that another program holds open: refused before anything is
// written when it may not be written, kept whole when it may not be replaced.
TEST_F(Files, AReplacementOfAHeldTargetLosesNothing) {
  const std::string target = file("image.hex");
  put(target, "old");
  // Neither mode grants FILE_SHARE_DELETE, which Windows requires before a file can be renamed
  // over. The first also denies writers; the second admits them, so the trouble may show only on
  // completion. The test accepts a refusal at either step.
  for (const DWORD sharing : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    HANDLE holder = CreateFileA(target.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Replacement replacement = written(target, "new");
    if (replacement.fd >= 0) {
      errno = 0;
      EXPECT_FALSE(completeReplacement(replacement)) << "sharing " << sharing;
      EXPECT_EQ(errno, EACCES);
      // A failed completion does not end the replacement: the caller still has to give it up, and
      // only after that is the entry count of 1 checked.
      abandonReplacement(replacement);
    } else {
      EXPECT_EQ(replacement.error, EACCES) << "sharing " << sharing;
    }
    CloseHandle(holder);
    EXPECT_EQ(contents(target), "old") << "sharing " << sharing;
    EXPECT_EQ(entries(dir), 1U);
  }
}

TEST_F(Files, AFileOfTwoNamesIsWrittenInPlace) {
  const std::string target = file("image.hex");
  const std::string other = file("other.hex");
  put(target, "old");
  // Renaming a new file over one name would part the two: the other would keep "old". So the
  // target is written directly, and an empty temporary marks that.
  ASSERT_TRUE(CreateHardLinkA(other.c_str(), target.c_str(), nullptr));
  const Replacement replacement = written(target, "new");
  ASSERT_GE(replacement.fd, 0);
  EXPECT_TRUE(replacement.temporary.empty());
  EXPECT_TRUE(completeReplacement(replacement));
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(contents(other), "new") << "both names see the new contents";
}

TEST_F(Files, AReplacementIsRefusedWithTheReason) {
  const std::string readOnly = file("read-only.hex");
  put(readOnly, "old");
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const struct {
    std::string target;
    int error;
  } cases[] = {{dir.string(), EISDIR},
               {readOnly, EACCES},
               {"COM1", ENXIO},
               {file("nul.hex"), ENXIO},
               {"\\\\.\\COM5", ENXIO},
               {"", ENOENT},
               {file("absent\\image.hex"), ENOENT}};
  for (const auto& c : cases) {
    const Replacement replacement = beginReplacement(c.target);
    EXPECT_EQ(replacement.fd, -1) << c.target;
    EXPECT_EQ(replacement.error, c.error) << c.target;
  }
  EXPECT_EQ(contents(readOnly), "old");
  // DeleteFile refuses a read-only file, so the attribute is cleared to let TearDown empty the
  // directory.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(entries(dir), 1U);
}

TEST(SystemText, SaysWhatAnErrorMeansAndTheTimeInEnglish) {
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  EXPECT_EQ(errorText(EACCES), "Permission denied");
  // Three days after the epoch is midnight UTC on 4 January 1970. The text has the form of ctime:
  // 24 characters, the day padded with a blank, and a line feed, 25 in all.
  const std::string when = localTimeText(std::time_t{0} + 3 * 86400);  // a Sunday
  EXPECT_EQ(when.size(), 25U) << when;
  // A time zone west of Greenwich makes it the Saturday.
  EXPECT_TRUE(when.starts_with("Sun Jan  4 ") || when.starts_with("Sat Jan  3 ")) << when;
  EXPECT_EQ(when.back(), '\n');
}

}  // namespace
}  // namespace kv::platform
