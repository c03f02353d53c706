// kvisp doctor [PORTS]: what kvisp needs on this machine, each as it is found
// and, where it wants doing, what to do: the user's groups and the ports'
// permissions, the udev rule for USB, the Java runtime, the host layer and the
// driver modules.
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "failure.h"
#include "hardware.h"
#include "host_files.h"
#include "kvjniisp.h"
#include "port_list.h"
#include "session.h"
#include "usb_devices.h"

namespace kvisp {

namespace fs = std::filesystem;

namespace {

// checkUdev stops at the first of these that holds the rule, so their order matters: a copy in
// /etc hides one in /usr/lib, as it does for udev itself.
constexpr std::array kRuleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                                  "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
constexpr const char* kRuleName = "60-kvisp.rules";

// Prints each finding as it is made and counts those that need an action. Only fix() raises the
// count, and doctor() turns a count above zero into a failing exit status, so a finding that must
// not fail the run belongs in note().
class Report {
 public:
  void ok(const std::string& what) { say("ok", what); }
  void note(const std::string& what) { say("note", what); }
  void fix(const std::string& what) {
    say("FIX", what);
    ++toDo_;
  }
  [[nodiscard]] int toDo() const { return toDo_; }

 private:
  static void say(const char* word, const std::string& what) {
    std::printf("%-5s %s\n", word, what.c_str());
    // Flushed at every line, so the findings made so far are visible even if a later check, such
    // as loading a module or starting the Java VM, hangs or ends the process.
    std::fflush(stdout);
  }
  int toDo_ = 0;
};

// A group without an entry is shown by its number. The name is copied into a string at once,
// because getgrgid may reuse its buffer on the next call.
std::string groupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string userName() {
  const passwd* p = ::getpwuid(::geteuid());
  return p != nullptr ? p->pw_name : std::to_string(::geteuid());
}

// The groups of this login, and those /etc/group gives the user (which a new
// login would have).
std::vector<gid_t> sessionGroups() {
  // A size of 0 makes getgroups return only the count. The extra element keeps the vector from
  // being empty, since a second call with size 0 would again only count.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  // POSIX leaves open whether getgroups includes the effective group, so it is added here.
  groups.push_back(::getegid());
  return groups;
}

// checkPort uses this list to tell a user who must join a group from one who only has to log in
// again. It is empty when the effective user has no passwd entry.
std::vector<gid_t> configuredGroups() {
  const passwd* p = ::getpwuid(::geteuid());
  if (p == nullptr) return {};
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // When the list is too small, getgrouplist returns -1 and sets n to the number needed: with 70
  // groups the 64 places fail, n becomes 70 and the second call fills the resized list.
  if (::getgrouplist(p->pw_name, p->pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    ::getgrouplist(p->pw_name, p->pw_gid, groups.data(), &n);
  }
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  return groups;
}

bool contains(const std::vector<gid_t>& groups, gid_t gid) {
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::string modeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : "-";
  const char* letters = "rwxrwxrwx";
  // The mask moves from the owner's read bit (0400) down to the others' execute bit (0400 >> 8 =
  // 1). A character device of mode 0660 gives crw-rw----.
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400U >> static_cast<unsigned>(bit))) != 0 ? letters[bit] : '-';
  return text;
}

void checkUser(Report& r) {
  std::string names;
  for (const gid_t g : sessionGroups()) {
    const std::string name = groupName(g);
    if (names.find(" " + name + ",") == std::string::npos && !names.starts_with(name + ",")) names += name + ",";
  }
  if (!names.empty()) names.pop_back();
  r.ok("user " + userName() + " (uid " + std::to_string(::geteuid()) + "), groups of this login: " + names);
}

// Goes from the outside in: does the path exist, do its permissions allow reading and writing,
// does it really open. Where permission is missing, the mode and the user's configured groups
// decide which remedy is printed.
void checkPort(Report& r, const std::string& path, bool named) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    r.fix(path + ": " + std::strerror(errno) +
          ": check the name (serial adapters appear as /dev/ttyUSB* or /dev/ttyACM*)");
    return;
  }
  const std::string what =
      path + ": " + modeText(info.st_mode) + " " +
      (::getpwuid(info.st_uid) != nullptr ? ::getpwuid(info.st_uid)->pw_name : std::to_string(info.st_uid)) + " " +
      groupName(info.st_gid);
  if (::access(path.c_str(), R_OK | W_OK) == 0) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the controlling terminal of this process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      r.ok(what + ": you may open it");
    } else if (named || (errno != EIO && errno != ENXIO && errno != ENODEV)) {
      // Permission is there but the device fails. EIO, ENXIO and ENODEV are what a node without
      // working hardware behind it gives; those are passed over in silence unless `named` is set.
      r.note(what + ": does not open (" + std::strerror(errno) + ")");
    }
    return;
  }
  const std::string group = groupName(info.st_gid);
  // Tested before the membership, because joining the group does not help while the group lacks
  // either bit: with mode 0640 a member could read but not write.
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
    r.fix(what + ": only its owner may open it: sudo chmod g+rw " + path + ", or a udev rule that sets its mode");
  } else if (contains(configuredGroups(), info.st_gid)) {
    // A process keeps the groups it got at login, so a membership added since then is in the user
    // database but has no effect here yet.
    r.fix(what + ": you are in the group " + group + ", but not in this login: log in again (or run newgrp " + group +
          ")");
  } else {
    r.fix(what + ": you are not in the group " + group + ": sudo usermod -aG " + group + " " + userName() +
          ", then log in again");
  }
}

void checkPorts(Report& r, const std::string& given) {
  const auto found = listPorts(given);
  for (const auto& port : found) checkPort(r, port.path, port.named);
  // Ports under /dev/ttyS do not count as an attached adapter, so a list of nothing else, or an
  // empty one, brings the hint. It is left out when the user named the ports to check.
  if (given.empty() &&
      std::none_of(found.begin(), found.end(), [](const ListedPort& p) { return !p.path.starts_with("/dev/ttyS"); })) {
    r.note(
        "no serial adapter attached (/dev/ttyUSB*, /dev/ttyACM*): plug one in; kvisp-sim --target rs232-i01 plays one");
  }
}

std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The first directory that holds the rule settles the result and ends the check. Only when none
// holds it are the attached DFU devices tested one by one, to show which of them the user cannot
// open.
void checkUdev(Report& r) {
  const fs::path shipped = hostHome() / "udev" / kRuleName;
  const std::string install =
      "sudo cp " + shipped.string() + " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger";
  for (const char* dir : kRuleDirs) {
    const fs::path rule = fs::path(dir) / kRuleName;
    std::error_code ec;
    if (!fs::exists(rule, ec)) continue;
    // Compared byte by byte, so even a changed comment counts as a difference. If the shipped file
    // does not exist there is nothing to compare with, and the installed rule is reported as ok.
    if (fs::exists(shipped, ec) && contentsOf(rule) != contentsOf(shipped)) {
      r.fix("udev rule " + rule.string() + " differs from the one shipped: " + install);
    } else {
      r.ok("udev rule " + rule.string() + " is installed (USB DFU devices for the user at the seat)");
    }
    return;
  }
  const std::string what = "the udev rule for USB DFU devices is not installed";
  // Root may open the devices without the rule, so this is a note and does not count as something
  // to do.
  if (::geteuid() == 0) {
    r.note(what + " (root needs none; for a normal user: " + install + ")");
  } else {
    r.fix(what + ": " + install);
  }
  for (const auto& d : attachedUsbDevices()) {
    if (!d.dfu) continue;
    std::array<char, 32> node{};
    // The device nodes have three-digit decimal names: bus 1, address 12 gives
    // /dev/bus/usb/001/012.
    std::snprintf(node.data(), node.size(), "/dev/bus/usb/%03u/%03u", d.bus, d.address);
    if (::access(node.data(), R_OK | W_OK) != 0)
      r.fix(std::string(node.data()) + " (a DFU device): you may not open it: install the udev rule");
  }
}

// The library a name of the running process maps, from /proc/self/maps.
std::string mappedLibrary(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string lineText;
  while (std::getline(maps, lineText)) {
    // The path is the last field of a line and starts at its first slash, as the fields before it
    // hold none. The slash put before the name keeps a file whose name merely ends the same way
    // from matching.
    const auto at = lineText.find('/');
    if (at != std::string::npos && lineText.ends_with("/" + name)) return lineText.substr(at);
  }
  return {};
}

// Returns whether the engine was started; if so, the caller has to end it with ispExit(), as
// doctor() does. A wrong JAVA_HOME is reported but does not stop the attempt, so one run can show
// both findings.
bool checkJava(Report& r) {
  const char* javaHome = std::getenv("JAVA_HOME");
  if (javaHome != nullptr) {
    const fs::path jvm = fs::path(javaHome) / "lib" / "server" / "libjvm.so";
    std::error_code ec;
    if (fs::is_regular_file(jvm, ec)) {
      r.ok(std::string("JAVA_HOME=") + javaHome + " holds " + jvm.string());
    } else {
      r.fix(std::string("JAVA_HOME=") + javaHome +
            " holds no lib/server/libjvm.so: set it to a Java 11 (or later) runtime, or unset it to use the one kvisp "
            "was built with");
    }
  } else {
    r.ok("JAVA_HOME is not set: the engine uses the Java runtime it was built with");
  }
  if (ispInit() != 1) {
    r.fix("the engine cannot start its Java VM (error " + std::to_string(ispGetLastError()) +
          "): install a Java runtime (sudo apt-get install default-jre-headless) or set JAVA_HOME to one");
    return false;
  }
  // Looked up after ispInit() has succeeded, so it shows the library really in use, which
  // JAVA_HOME alone does not prove. If no mapping is found, only the path is left out.
  const std::string jvm = mappedLibrary("libjvm.so");
  r.ok("the engine starts its Java VM" + (jvm.empty() ? std::string() : ": " + jvm));
  return true;
}

void checkHostLayer(Report& r) {
  const fs::path home = hostHome();
  std::error_code ec;
  const bool jar = fs::is_regular_file(home / "bin" / "drev.jar", ec);
  const auto parts = partNames().size();
  const auto protocols = protocolNames().size();
  const std::string what =
      "host layer " + home.string() + (std::getenv("KVISP_HOME") != nullptr ? " (KVISP_HOME)" : "");
  // One missing piece is enough to fail the layer. The message gives both counts anyway, so a 0
  // shows which directory came up empty.
  if (!jar || parts == 0 || protocols == 0) {
    r.fix(what + ": " + (jar ? "" : "no bin/drev.jar, ") + std::to_string(parts) + " parts, " +
          std::to_string(protocols) +
          " protocols: set KVISP_HOME to the directory that holds bin/drev.jar, parts/ and protocols/");
  } else {
    r.ok(what + ": bin/drev.jar, " + std::to_string(parts) + " parts, " + std::to_string(protocols) + " protocols");
  }
}

// Where the engine looks for its driver modules: KVISP_DRIVER_PATH, then
// kvisp/ beside the engine.
std::vector<fs::path> moduleDirs() {
  std::vector<fs::path> dirs;
  if (const char* path = std::getenv("KVISP_DRIVER_PATH"); path != nullptr) {
    std::string dir;
    // The added colon ends the last entry too, so nothing is left over after the loop. Empty
    // entries are dropped: "/a::/b" gives /a and /b.
    for (const char c : std::string(path) + ":") {
      if (c != ':') {
        dir.push_back(c);
      } else if (!dir.empty()) {
        dirs.emplace_back(dir);
        dir.clear();
      }
    }
  }
  Dl_info info{};
  // dladdr names the file that ispInit was loaded from. Resolving its links makes the search go
  // beside the real library and not beside a link to it.
  if (dladdr(reinterpret_cast<void*>(&ispInit), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    dirs.push_back(fs::weakly_canonical(info.dli_fname, ec).parent_path() / "kvisp");
  }
  return dirs;
}

// For each row of the hardware table, the first module that loads in the order of moduleDirs()
// wins. A file that exists but does not load does not end the search: its error is kept and shown
// with the result, even if a later directory succeeds.
void checkModules(Report& r) {
  const auto dirs = moduleDirs();
  for (const auto& h : hardwareTable()) {
    bool loaded = false;
    std::string failures;
    for (const auto& dir : dirs) {
      const fs::path file = dir / std::string(h.module);
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) continue;
      // RTLD_NOW resolves all symbols at once, so a missing library or function shows up here and
      // not at its first use.
      void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        // dlerror clears its message when it is read, so it is called once and the pointer kept.
        const char* why = ::dlerror();
        failures += "; " + file.string() + " does not load: " + (why != nullptr ? why : "?");
        continue;
      }
      ::dlclose(handle);
      r.ok("module for " + std::string(h.name) + ": " + file.string() + " loads" + failures);
      loaded = true;
      break;
    }
    if (!loaded) {
      std::string searched;
      for (const auto& d : dirs) searched += (searched.empty() ? "" : ", ") + d.string();
      r.fix("module for " + std::string(h.name) + ": " + std::string(h.module) +
            (failures.empty() ? " is not in " + searched : failures) +
            ": install the package that provides what it needs (see its message), or set KVISP_DRIVER_PATH");
    }
  }
}

void doctor(Session& /*s*/, const std::vector<std::string>& args) {
  std::printf("kvisp doctor: what kvisp needs, as this machine has it\n");
  Report r;
  checkUser(r);
  // at(0) throws on an empty list, so the caller must pass an element for PORTS even when it was
  // left out; checkPorts takes an empty string as none given.
  checkPorts(r, args.at(0));
  checkUdev(r);
  checkHostLayer(r);
  checkModules(r);
  if (checkJava(r)) ispExit();
  // The text without conversions ignores the arguments that follow it, so one call serves both
  // cases.
  std::printf(r.toDo() == 0 ? "Nothing to do.\n" : "%d thing%s to do (the FIX lines).\n", r.toDo(),
              r.toDo() == 1 ? "" : "s");
  std::fflush(stdout);
  // Thrown only after every check has run and the summary is out, so one problem does not hide the
  // next.
  if (r.toDo() != 0) throw Exit{kFailure};
}

}  // namespace

Command doctorCommand() {
  return {"doctor",
          "Check what kvisp needs here (ports, groups, udev rule, Java, modules) and say what to do",
          {{"PORTS",
            "Ports to check, by path or pattern, separated by commas (default /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*)",
            false}},
          doctor,
          {},
          true};
}

}  // namespace kvisp
