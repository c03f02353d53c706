/*
 * Overwrites template characters in place, so the frame keeps the template's length.
 */
#include "protocol/frame_fields.h"

namespace kv {

std::optional<std::string> withFields(std::string_view tmpl, std::initializer_list<FrameField> fields) {
  std::string frame(tmpl);
  for (const auto& field : fields) {
    // The position is tested first so that the unsigned subtraction cannot wrap.
    if (field.position > frame.size() || field.text.size() > frame.size() - field.position) return std::nullopt;
    frame.replace(field.position, field.text.size(), field.text);
  }
  return frame;
}

}  // namespace kv
