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

// The file name under which a process holds a Java runtime's library
// ("libjvm.so", "jvm.dll"): a Java host that loaded the engine has one.
const char* javaRuntimeModuleName();

// The host application's installation directory (the one holding
// bin/drev.jar, parts/ and protocols/), or nullopt.
std::optional<std::string> hostApplicationPath();

// The virtual machine's class-path option for a host application path.
std::string classPathOption(std::string_view hostPath);

// The application class-data archive recorded at install beside the host's
// jar (bin/drev.jsa): the options that use it, given after the engine's three
// and before the user's own, or none when there is no archive, when it is
// older than the jar (made for an earlier one), or when the user's options
// choose the class sharing themselves (-Xshare or -XX:SharedArchiveFile). The
// virtual machine checks the archive again; one it refuses costs only its
// speed-up, its warning is kept off the host's output.
std::vector<std::string> classDataArchiveOptions(std::string_view hostPath,
                                                 const std::vector<std::string>& userOptions);

// The user's own virtual-machine options, given after the engine's: the words
// of KVISP_JVM_OPTIONS, split on blanks (none when it is unset or too long).
std::vector<std::string> extraJavaVmOptions();

}  // namespace kv::platform
