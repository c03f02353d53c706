// kvisp's configuration files: the defaults a user would type every time
// (part, hardware, port, rates, memory, time-out), read as TOML by CLI11 from
// --config FILE, else from ./kvisp.toml and then the user's
// $XDG_CONFIG_HOME/kvisp/config.toml (~/.config/kvisp/config.toml). The
// command line wins over both, and ./kvisp.toml over the user's file.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kvisp {

struct Options;

struct ConfigFileState {
  std::string path;
  bool read = false;  // false: not there
};

struct ConfigSetting {
  std::string key;     // as a file writes it: "device", "baud"
  std::string value;   // empty: not set
  std::string source;  // "command line", a file's path, "default", or why it is not used
};

struct Configuration {
  // From the command line.
  std::string file;   // --config
  bool none = false;  // --no-config
  bool show = false;  // --show-config
  // What applyConfiguration found.
  std::vector<ConfigFileState> files;
  std::vector<ConfigSetting> settings;
};

// --config, --no-config and --show-config.
void addConfigurationOptions(CLI::App& app, Configuration& configuration);

// Once the command line is parsed: the settings it left unset, from the
// files; each setting's source is noted. A file that does not read, holds an
// unknown setting or a bad value, or that others may write, prints why and
// throws Exit{kUsage}.
void applyConfiguration(CLI::App& app, Options& options, Configuration& configuration);

// --show-config: the settings in force as a configuration file would hold
// them, each with where it comes from.
void printConfiguration(const Configuration& configuration);

}  // namespace kvisp
