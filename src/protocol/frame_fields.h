// Fields written over a command template: how the engines of every family
// fill the positions their frames reserve. A pure function of plain values.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct FrameField {
  std::size_t position;
  std::string text;
};

// The template with each field's text written over the characters at its
// position, in order; nullopt when a field reaches past the template's end.
std::optional<std::string> withFields(std::string_view tmpl, std::initializer_list<FrameField> fields);

}  // namespace kv
