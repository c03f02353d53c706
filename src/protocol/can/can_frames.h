// Frame builders of the CAN families: pure functions of the command template
// and plain values. A template too short for its fields gives nullopt (the
// command-table entry is unusable).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::can {

// The identifier of a frame: its first three characters (fewer when it is
// shorter), the text a reply's identifier is checked against.
std::string commandId(std::string_view frame);

// "select_can_node" with hex2(node) at positions 5 and 6.
std::optional<std::string> selectNodeFrame(std::string_view tmpl, std::uint8_t node);

// "program_start" followed by the memory code (empty for none), hex4(low)
// and hex4(high).
std::string programStartFrame(std::string_view tmpl, std::string_view memoryCode, std::uint32_t low,
                              std::uint32_t high);

// "program_data" followed by hex2(n) and the n bytes. Each element holds one
// byte value; only its low eight bits are sent.
std::string dataFrame(std::string_view tmpl, std::span<const std::int32_t> bytes);

// A blank-check or read frame: hex4(low) at position 7, hex4(high) at 11 and,
// when given, the memory code at 5.
std::optional<std::string> rangeFrame(std::string_view tmpl, std::uint32_t low, std::uint32_t high,
                                      std::string_view memoryCode = {});

// "select_page" followed by hex2(page).
std::string pageFrame(std::string_view tmpl, std::uint32_t page);

}  // namespace kv::can
