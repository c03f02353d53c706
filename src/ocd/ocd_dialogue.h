// The text dialogue of the on-chip-debug programmer: a small box on the
// serial line that answers every command with its prompt "-". Commands end
// with a line feed, except the escape "~". No engine and no command table:
// the texts are the box's own.
#pragma once

#include <optional>
#include <string_view>

namespace kv::ocd {

inline constexpr char kPrompt = '-';
inline constexpr std::string_view kDebug = "debug\n";
inline constexpr std::string_view kQuit = "Q\n";
inline constexpr std::string_view kGo = "G\n";
inline constexpr std::string_view kM51Reset = "X 00\n";
inline constexpr std::string_view kEscape = "~";

// The box's connection command for a target name, compared in upper case
// ("lp" is "LP"); nullopt for a target the box does not know.
std::optional<std::string_view> connectionCommand(std::string_view target);

// Whether the text is a prompt: it holds a "-" anywhere.
bool isPrompt(std::string_view received);

// Message-box texts and captions.
inline constexpr std::string_view kInitCaption = "OCD Init Message";
inline constexpr std::string_view kStartCaption = "CcommandManager::startOcd Message";
inline constexpr std::string_view kNoDebugPrompt = "Debug command sent. Did not get the OCD prompt.";
inline constexpr std::string_view kUnknownTarget =
    "Unknown OCD target; possible targets are: R51, C51, M51, LINK and LP.";
inline constexpr std::string_view kNoConnectionPrompt = "Connection command sent. Did not get the OCD prompt.";
inline constexpr std::string_view kNoQuitPrompt = "Quit command sent. Did not get the OCD prompt.";
inline constexpr std::string_view kNoResetPrompt = "X 00 command sent. Did not get the OCD prompt.";

}  // namespace kv::ocd
