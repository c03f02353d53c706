#include "operations/start_application.h"

#include "frame/hex_text.h"
#include "frame/log.h"
#include "frame/raise.h"
#include "frame/session.h"
#include "protocol/cprotocol.h"
#include "protocol/fetch_command.h"

namespace kv::ops {

namespace {
constexpr std::uint32_t kLargestStartAddress = 0xFFFF;
}  // namespace

int enterAppliMode(std::int32_t withReset, std::int32_t address) {
  logBanner(bannerText("ispEnterAppliMode"));
  const bool reset = withReset != 0;
  const auto at = static_cast<std::uint32_t>(address);
  // An address the four digits cannot hold would start the wrong program.
  if (!reset && at > kLargestStartAddress) raise(ADDRESS_OUT_OF_RANGE);
  std::string text;
  std::int32_t replyLength = 0;
  fetchCommand(reset ? "startAppliWithReset" : "startAppliWithoutReset", text, replyLength);
  requireProtocol().startApplication(reset ? text : text + hexN(at, 4));
  return 1;
}

int enterIspMode(std::uint8_t node, std::int32_t value) {
  requireProtocol().enterIspMode(node, value);
  return 1;
}

}  // namespace kv::ops
