// The host settings that a Windows installation keeps in its registry, read
// the Linux way:
//   Java runtime "CurrentVersion" / "RuntimeLib": JAVA_HOME, else the JDK the
//     library was built with; the runtime library is lib/server/libjvm.so.
//   host application "Path": KVISP_HOME, else share/kvisp of the installation
//     that holds the engine.
// As with registry values, a value longer than 1024 bytes counts as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

inline constexpr std::size_t kMaxSettingLength = 1024;

// The Java version of the runtime to start, or nullopt when none is known.
std::optional<std::string> javaCurrentVersion();

// The path of the Java virtual-machine library of that runtime, or nullopt
// when the runtime has none.
std::optional<std::string> javaRuntimeLib(std::string_view version);

// The host application's installation directory (the one holding
// bin/drev.jar, parts/ and protocols/), or nullopt.
std::optional<std::string> hostApplicationPath();

// The virtual machine's class-path option for a host application path.
std::string classPathOption(std::string_view hostPath);

// The user's own virtual-machine options, given after the engine's: the words
// of KVISP_JVM_OPTIONS, split on blanks (none when it is unset or too long).
std::vector<std::string> extraJavaVmOptions();

}  // namespace kv::platform
