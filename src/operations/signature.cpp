/*
 * Runs four identification reads in a fixed order, each after its memory selection, and joins
 * their replies into one text.
 */
#include "operations/signature.h"

#include <array>
#include <string>
#include <string_view>

#include "frame/log.h"
#include "operations/commands.h"
#include "operations/operations.h"
#include "protocol/cprotocol.h"

namespace kv::ops {

namespace {
constexpr std::uint16_t kTimeoutMs = 1000;
constexpr std::array<std::string_view, 4> kReads = {"read_manuf_id", "read_family_code_id", "read_device_name_id",
                                                    "read_device_rev_id"};
}  // namespace

int readSignatureBytes(const Context& ctx) {
  ctx.report.logBanner(bannerText("ispReadSignatureBytes"));
  std::string collected;
  for (const std::string_view entry : kReads) {
    selectMemoryFor(ctx, entry);
    execEntry(ctx, ctx.commands.fetch(entry), kTimeoutMs, true);
    collected += ctx.requireEngine().getLastResult() + " ";
  }
  // Each read leaves its reply in the engine's result, so the joined text can go in only after the
  // loop.
  ctx.requireEngine().setLastResult(std::move(collected));
  return 1;
}

}  // namespace kv::ops
