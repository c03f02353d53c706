/*
 * Fills the options that the command line left unset from kvisp's TOML files and keeps a record of
 * where each setting came from. addConfigurationOptions must run before the parse and
 * applyConfiguration after it, since an option's count is the test for whether it is already set.
 * applyConfiguration goes through the candidate files from nearest to farthest, and the first to
 * give a value wins. What it gathers in Configuration is what printConfiguration shows.
 */
#include "config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exit_codes.h"
#include "failure.h"
#include "hardware.h"
#include "options.h"

namespace kvisp {

namespace {

// What a file may set: the defaults of a bench, nothing that writes a file
// or starts an operation.
constexpr std::array<std::string_view, 9> kSettable = {"device", "hardware", "port",    "baud",    "bitrate",
                                                       "node",   "memory",   "timeout", "auto-isp"};

std::string settableNames() {
  std::string names;
  for (const auto key : kSettable) names += (names.empty() ? "" : ", ") + std::string(key);
  return names;
}

[[noreturn]] void configFailed(const std::string& path, const std::string& why, const std::string& hint = {}) {
  usageError(path + ": " + why,
             hint.empty() ? "kvisp --show-config shows what is in force; --no-config reads no file" : hint);
}

std::vector<std::string> candidates(const Configuration& c) {
  if (c.none) return {};
  if (!c.file.empty()) return {c.file};
  std::vector<std::string> files = {"./kvisp.toml"};
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks, and HOME is used
  // instead.
  if (xdg != nullptr && *xdg == '/') {
    files.push_back(std::string(xdg) + "/kvisp/config.toml");
  } else if (home != nullptr && *home != '\0') {
    files.push_back(std::string(home) + "/.config/kvisp/config.toml");
  }
  return files;
}

// A file that someone else may change would steer kvisp to another port or
// part: it is refused, as other programs refuse such files.
void checkOwnership(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    configFailed(path, "belongs to another user (uid " + std::to_string(info.st_uid) + "): kvisp does not read it",
                 "take it over, or give --no-config or --config FILE");
  }
  // A write bit for the group is enough to refuse: mode 0664 fails, 0644 passes.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    configFailed(path, "others may write it: kvisp does not read it", "chmod go-w " + path);
  }
}

// The value of an option as --show-config shows it.
std::string valueOf(const CLI::Option& option) {
  if (option.count() > 0) {
    std::string text;
    for (const auto& r : option.results()) text += (text.empty() ? "" : " ") + r;
    return text;
  }
  // The text that capture_default_str saved, or empty for an option such as --port that has no
  // default.
  return option.get_default_str();
}

void applyFile(CLI::App& app, const std::string& path, Configuration& c, std::vector<std::string>& fromFile) {
  std::vector<CLI::ConfigItem> items;
  try {
    items = CLI::ConfigTOML().from_file(path);
  } catch (const CLI::Error& e) {
    configFailed(path, std::string("does not read: ") + e.what());
  }
  for (const auto& item : items) {
    if (!item.parents.empty()) {
      // CLI11 reports the start and end of a section as items of these names; the first real
      // setting inside one brings the message.
      if (item.name == "++" || item.name == "--") continue;
      configFailed(path, "[" + item.parents.front() + "]: kvisp's configuration has no sections",
                   "write the settings at the top: " + settableNames());
    }
    // An option that exists but is not in the list, such as log, is refused too.
    if (std::find(kSettable.begin(), kSettable.end(), item.name) == kSettable.end()) {
      configFailed(path, "unknown setting \"" + item.name + "\"", "a file sets " + settableNames());
    }
    CLI::Option* option = app.get_option_no_throw("--" + item.name);
    if (option == nullptr || option->count() > 0) continue;  // the command line or a nearer file set it
    try {
      // A minimum of zero marks a flag, whose value in the file is turned into flag text first.
      if (option->get_expected_min() == 0) {
        option->add_result(option->get_flag_value(item.name, CLI::ConfigTOML().to_flag(item)));
      } else {
        option->add_result(item.inputs);
      }
      // The parse is already over, so the step that checks the value and stores it in Options has
      // to be started by hand.
      option->run_callback();
    } catch (const CLI::Error& e) {
      configFailed(path, item.name + ": " + e.what());
    }
    fromFile.push_back(item.name);
    c.settings.push_back({item.name, valueOf(*option), path});
  }
}

}  // namespace

void addConfigurationOptions(CLI::App& app, Configuration& c) {
  app.add_option("--config", c.file,
                 "Read the default settings from FILE alone (default: ./kvisp.toml, then "
                 "~/.config/kvisp/config.toml)")
      ->type_name("FILE");
  app.add_flag("--no-config", c.none, "Read no configuration file");
  app.add_flag("--show-config", c.show, "Print the settings in force and where each comes from");
}

void applyConfiguration(CLI::App& app, Options& options, Configuration& c) {
  if (!c.file.empty() && c.none) usageError("--config and --no-config exclude each other");
  std::vector<std::string> fromFile;
  for (const auto& path : candidates(c)) {
    struct stat info {};
    const bool there = ::stat(path.c_str(), &info) == 0;
    // errno is still that of the stat above. Only a file named with --config must exist; a missing
    // default one is just noted as not there.
    if (!there && path == c.file) configFailed(path, std::strerror(errno));
    c.files.push_back({path, there});
    if (!there) continue;
    checkOwnership(path);
    applyFile(app, path, c, fromFile);
  }
  // A port for the serial line in the user's file must not stop a run over
  // hardware that takes none.
  const Hardware* hardware = findHardware(options.hardware);
  const bool portFromFile = std::find(fromFile.begin(), fromFile.end(), "port") != fromFile.end();
  // A port from the command line is not touched, as only the file's one is in fromFile.
  if (portFromFile && hardware != nullptr && !hardware->takesPort) {
    for (auto& s : c.settings) {
      if (s.key == "port") s.source += " (not used: " + options.hardware + " takes no port)";
    }
    options.port.clear();
  }
  // Completes the record with the settings no file gave; a count above zero can now only come from
  // the command line.
  for (const auto key : kSettable) {
    const std::string name(key);
    if (std::find(fromFile.begin(), fromFile.end(), name) != fromFile.end()) continue;
    const CLI::Option* option = app.get_option_no_throw("--" + name);
    if (option == nullptr) continue;
    c.settings.push_back({name, valueOf(*option), option->count() > 0 ? "command line" : "default"});
  }
  // In the order a file would list them.
  std::stable_sort(c.settings.begin(), c.settings.end(), [](const ConfigSetting& a, const ConfigSetting& b) {
    // A key's rank is its position in kSettable: hardware is 1 and port is 2, so hardware comes
    // first.
    return std::find(kSettable.begin(), kSettable.end(), a.key) < std::find(kSettable.begin(), kSettable.end(), b.key);
  });
  // A run says where its settings came from, so that a file forgotten in a
  // directory is never a surprise.
  if (!options.quiet && !c.show) {
    for (const auto& f : c.files) {
      std::string keys;
      for (const auto& s : c.settings) {
        // Compares the beginning alone, because the source of an unused port has a note after the
        // path.
        if (s.source.starts_with(f.path)) keys += (keys.empty() ? "" : ", ") + s.key;
      }
      // Goes to stderr, since a read to - uses standard output for its data.
      if (!keys.empty()) std::fprintf(stderr, "kvisp: settings from %s: %s\n", f.path.c_str(), keys.c_str());
    }
  }
}

void printConfiguration(const Configuration& c) {
  std::printf("# kvisp's settings in force, and where each comes from\n");
  for (const auto& s : c.settings) {
    std::string line;
    std::string source = s.source;
    // Digits alone are printed bare and other text in quotes, as TOML wants: baud = 115200, but
    // port = "/dev/ttyUSB0".
    const bool number = !s.value.empty() && s.value.find_first_not_of("0123456789") == std::string::npos;
    if (s.key == "auto-isp") {
      line = s.key + (s.value == "1" || s.value == "true" ? " = true" : " = false");
    } else if (s.value.empty()) {
      // A setting with no value is commented out, since TOML has no key without a value.
      line = "# " + s.key + " =";
      if (source == "default") source = "not set";
    } else {
      line = s.key + " = " + (number ? s.value : "\"" + s.value + "\"");
    }
    std::printf("%-36s # %s\n", line.c_str(), source.c_str());
  }
  if (c.none) std::printf("# no configuration file read (--no-config)\n");
  for (const auto& f : c.files) std::printf("# %s: %s\n", f.path.c_str(), f.read ? "read" : "not there");
}

}  // namespace kvisp
