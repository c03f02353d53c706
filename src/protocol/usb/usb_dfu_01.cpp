/*
 * Adds page selection to the base USB family by putting the page number into a table command and
 * sending it through execCmd.
 */
#include "protocol/usb/usb_dfu_01.h"

#include "protocol/usb/usb_frames.h"
#include "protocol/usb/usb_layout.h"

namespace kv {

using namespace usb;

bool USB_DFU_01::selectMemoryPage(std::int32_t /*memory*/, std::int32_t page) { return selectPage(page); }

bool USB_DFU_01::selectPage(std::int32_t page) {
  try {
    if (report().debugMode()) report().log("USB_DFU_01::selectPage\n");
    const Command command = fetch("select_memory_page");
    if (command.text.empty()) return true;
    const std::string frame = usable(pageFrame(command.text, static_cast<std::uint32_t>(page), kPageDigits01));
    // A refused download or a bad status throws out of execCmd, and the catch below turns it into
    // false.
    execCmd(frame, static_cast<std::uint8_t>(command.replyLength), kCommandTimeoutMs, false, true);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace kv
