#include "platform/message_box.h"

#include <windows.h>

#include <string>

namespace kv::platform {

namespace {

UINT iconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::error:
      return MB_ICONERROR;
    case BoxIcon::warning:
      return MB_ICONWARNING;
    case BoxIcon::information:
      return MB_ICONINFORMATION;
    case BoxIcon::none:
      break;
  }
  return 0;
}

}  // namespace

// No owner window, a plain OK button; the calling thread waits for the answer.
void messageBox(std::string_view caption, std::string_view text, BoxIcon icon) {
  const std::string captionText(caption);
  const std::string bodyText(text);
  MessageBoxA(nullptr, bodyText.c_str(), captionText.c_str(), MB_OK | iconOf(icon));
}

}  // namespace kv::platform
