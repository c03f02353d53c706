// kvisp scan [PORTS]: which serial ports answer a sync for the part of -d,
// and which DFU devices are attached. A port that another program uses is
// never touched: it is opened without blocking, checked for the locks the
// serial module honours (its flock, the UUCP lock file) and for any process
// that holds it open, and left alone with the reason.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "failure.h"
#include "host_files.h"
#include "kvjniisp.h"
#include "part_files.h"
#include "port_diagnosis.h"
#include "port_list.h"
#include "session.h"
#include "usb_devices.h"

namespace kvisp {

namespace fs = std::filesystem;

namespace {

std::string canonical(const std::string& path) {
  std::array<char, PATH_MAX> resolved{};
  return ::realpath(path.c_str(), resolved.data()) != nullptr ? std::string(resolved.data()) : path;
}

// The pseudo-terminal master a descriptor holds: its terminal's number.
std::optional<std::string> masterIndex(const fs::path& process, const std::string& fd) {
  std::ifstream info(process / "fdinfo" / fd);
  std::string text;
  while (std::getline(info, text)) {
    if (text.starts_with("tty-index:")) {
      const auto at = text.find_first_of("0123456789");
      if (at != std::string::npos) return text.substr(at);
    }
  }
  return std::nullopt;
}

// Another process that has the terminal open, as far as this user may look.
// A process that holds a pseudo-terminal's master too is its far end (a
// simulated target), not a program that uses the line.
std::optional<std::string> holder(const std::string& path) {
  const std::string target = canonical(path);
  const std::string self = std::to_string(::getpid());
  const std::string ptyNumber = target.starts_with("/dev/pts/") ? target.substr(9) : std::string();
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    bool holdsLine = false;
    bool holdsMaster = false;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string link = fs::read_symlink(fd.path(), linkError).string();
      holdsLine = holdsLine || link == target;
      if (!ptyNumber.empty() && (link == "/dev/ptmx" || link == "/dev/pts/ptmx")) {
        holdsMaster = holdsMaster || masterIndex(process.path(), fd.path().filename().string()) == ptyNumber;
      }
    }
    if (!holdsLine || holdsMaster) continue;
    std::ifstream comm(process.path() / "comm");
    std::string name;
    std::getline(comm, name);
    return "open in process " + pid + (name.empty() ? "" : " (" + name + ")");
  }
  return std::nullopt;
}

// The UUCP lock file of terminal programs, when a running process holds it.
std::optional<std::string> lockFileHolder(const std::string& path) {
  std::string name = canonical(path);
  if (name.starts_with("/dev/")) name.erase(0, 5);
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lockFile = "/var/lock/LCK.." + name;
  std::ifstream file(lockFile, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text;
  std::getline(file, text);
  char* end = nullptr;
  const long pid = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || pid <= 0 || pid > INT_MAX || pid == ::getpid()) return std::nullopt;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return std::nullopt;  // stale
  return "process " + std::to_string(pid) + " holds " + lockFile;
}

struct Probe {
  enum { skip, refused, busy, free } state;
  std::string why;
};

// Looks at a port without changing anything on it.
Probe probe(const ListedPort& c, unsigned baud) {
  const int fd = ::open(c.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EBUSY) return {Probe::busy, "busy: another program has it for its exclusive use"};
    if (error == EACCES || error == EPERM) return {Probe::refused, serialPortHint(c.path, baud)};
    // A built-in port with no hardware behind it does not open: not worth a line unless named.
    return {c.named ? Probe::refused : Probe::skip, std::string("does not open: ") + std::strerror(error)};
  }
  Probe result{Probe::free, {}};
  if (::isatty(fd) != 1) {
    result = {Probe::refused, "not a terminal"};
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = {Probe::busy, "busy: another program holds its lock"};
  } else if (const auto lock = lockFileHolder(c.path)) {
    result = {Probe::busy, "busy: " + *lock};
  } else if (const auto other = holder(c.path)) {
    result = {Probe::busy, "busy: " + *other};
  }
  ::close(fd);  // the flock goes with it
  return result;
}

void line(const std::string& subject, const std::string& text) {
  std::printf("%-18s %s\n", subject.c_str(), text.c_str());
  std::fflush(stdout);
}

// The serial protocol of the part, or why there is none to try.
std::optional<std::string> serialProtocol(const Options& o, std::string& why) {
  if (o.part.empty()) {
    why = "not tried: give -d PART to try a sync";
    return std::nullopt;
  }
  const auto part = readPartFile(o.part, why);
  if (!part) return std::nullopt;
  auto protocol = part->protocolOf("RS232");
  if (!protocol)
    why = "not tried: " + o.part + " has no serial boot loader (its protocols: " + [&] {
      std::string list;
      for (const auto& p : part->protocols) list += (list.empty() ? "" : ", ") + p;
      return list;
    }() + ")";
  return protocol;
}

int scanSerial(Session& s, const std::string& given) {
  const Options& o = s.options();
  std::string notTried;
  const auto protocol = serialProtocol(o, notTried);
  bool engineReady = false;
  if (protocol) {
    s.start();
    engineReady = ispSelectCommHardware(1) == 1;
    if (!engineReady)
      notTried = std::string("not tried: the serial line's module does not load (") + ispGetLastErrorMssg() + ")";
  }
  int answered = 0;
  int silent = 0;
  for (const auto& c : listPorts(given)) {
    const Probe p = probe(c, o.baud);
    if (p.state == Probe::skip) {
      ++silent;
      continue;
    }
    if (p.state != Probe::free) {
      line(c.path, p.why + (p.state == Probe::busy ? "; left alone" : ""));
      continue;
    }
    if (!engineReady) {
      line(c.path, "free; " + notTried);
      continue;
    }
    if (ispOpenRs232Port(c.path.c_str(), o.baud) != 1) {
      const char* detail = ispGetLastErrorDetail();
      line(c.path,
           std::string("does not open: ") + (detail != nullptr && *detail != '\0' ? detail : ispGetLastErrorMssg()));
      continue;
    }
    if (ispSyncTarget() != 0) {
      ++answered;
      line(c.path, "answers the sync of " + o.part + " (" + *protocol + " at " + std::to_string(o.baud) + " baud)");
    } else {
      line(c.path, "no answer at " + std::to_string(o.baud) + " baud");
    }
  }
  if (silent > 0) line("", std::to_string(silent) + " more ports do not open (no device behind them)");
  return answered;
}

// Whether a device matched `part`.
bool scanUsb(const std::string& partName) {
  std::vector<PartFile> parts;
  for (const auto& name : partNames()) {
    std::string why;
    if (auto part = readPartFile(name, why)) parts.push_back(std::move(*part));
  }
  int shown = 0;
  bool matched = false;
  for (const auto& d : attachedUsbDevices()) {
    if (!d.dfu) continue;
    ++shown;
    std::array<char, 64> place{};
    std::snprintf(place.data(), place.size(), "usb %03u:%03u", d.bus, d.address);
    std::array<char, 32> ids{};
    std::snprintf(ids.data(), ids.size(), "%04x:%04x", d.vendor, d.product);
    std::string text = std::string(ids.data()) + " DFU" + (d.serial.empty() ? "" : ", serial " + d.serial) +
                       (d.name.empty() ? "" : ", \"" + d.name + "\"");
    std::string matches;
    for (const auto& part : parts) {
      if (part.usbPid != 0 && part.usbPid == d.product && d.vendor == dfuVendorId() && part.protocolOf("USB")) {
        matches += (matches.empty() ? "" : ", ") + part.name;
        matched = matched || part.name == partName;
      }
    }
    text += matches.empty() ? ": no installed part has its ids" : ": " + matches + " (-H usb)";
    line(place.data(), text);
  }
  if (shown == 0) line("usb", "no DFU device attached");
  return matched;
}

void scan(Session& s, const std::vector<std::string>& args) {
  const int answered = scanSerial(s, args.at(0));
  const bool dfu = scanUsb(s.options().part);
  // With a part: found when a port answered or a DFU device has its ids.
  if (!s.options().part.empty() && answered == 0 && !dfu) throw Exit{kCannotConnect};
}

}  // namespace

Command scanCommand() {
  return {"scan",
          "List the serial ports that answer a sync for -d PART (all ports without it) and the DFU devices",
          {{"PORTS",
            "Ports to try, by path or pattern, separated by commas (default /dev/ttyUSB*, "
            "/dev/ttyACM*, /dev/ttyS*)",
            false}},
          scan,
          {},
          true};
}

}  // namespace kvisp
