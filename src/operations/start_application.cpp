/*
 * Passes the start command and the ISP entry on to the engine.
 */
#include "operations/start_application.h"

#include "frame/hex_text.h"
#include "frame/log.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {
constexpr std::uint32_t kLargestStartAddress = 0xFFFF;
}  // namespace

int enterAppliMode(const Context& ctx, std::int32_t withReset, std::int32_t address) {
  ctx.report.logBanner(bannerText("ispEnterAppliMode"));
  const bool reset = withReset != 0;
  // A negative address turns into a large unsigned one, -1 into 0xFFFFFFFF, so the range check
  // below catches it too.
  const auto at = static_cast<std::uint32_t>(address);
  // An address the four digits cannot hold would start the wrong program.
  if (!reset && at > kLargestStartAddress) ctx.report.raise(ADDRESS_OUT_OF_RANGE);
  const std::string text = ctx.commands.fetch(reset ? "startAppliWithReset" : "startAppliWithoutReset").text;
  // With reset the entry's text goes out as fetched; without it, address 0x1234 adds the digits
  // "1234" to the end.
  ctx.requireEngine().startApplication(reset ? text : text + hexN(at, 4));
  return 1;
}

int enterIspMode(const Context& ctx, std::uint8_t node, std::int32_t value) {
  ctx.requireEngine().enterIspMode(node, value);
  return 1;
}

}  // namespace kv::ops
