// What the programmer does with the selected target memory: select it, erase
// the device, run a named command, and the long operations over pages and
// blocks (program, read, verify, blank check).
//
// Each function is the whole operation of its C function (banner, Java calls,
// codes) on the context it is handed: 1 on success, 0 with the reason in the
// error register. Addresses are offsets into the host's current buffer; bits
// 16 and up give the 64 KiB page. Without a virtual machine or a thread
// environment each returns 0. They may throw a code; the front door's frame
// catches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "operations/context.h"

namespace kv::ops {

// Memory selection, erase and commands.
int selectMemory(const Context& ctx, std::int32_t memory);
int eraseDevice(const Context& ctx);
int execCmd(const Context& ctx, const std::string& name);
// The engine's result text ("" without an engine).
const char* lastResult(const Context& ctx);
int memorySize(const Context& ctx);
// The size memorySize reports, as a number: the current buffer's size, also
// left in the engine's result as decimal text; nullopt with the code stored
// (58, or 8 without an engine).
std::optional<std::int32_t> storeMemorySize(const Context& ctx);
int setSecurityLevel(const Context& ctx, std::int32_t level);

// The long operations. programAddrRange's third argument is accepted and
// ignored.
int programAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high, std::int32_t spare);
int programDevice(const Context& ctx);
int readDevice(const Context& ctx, std::uint32_t low, std::uint32_t high);
int verifyDevice(const Context& ctx, std::uint32_t low, std::uint32_t high);
int readAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high, const char* path,
                  std::int32_t segmentMode);
int blankCheckAddrRange(const Context& ctx, std::uint32_t low, std::uint32_t high);
int blankCheckMemory(const Context& ctx);

// A long operation's progress as the hosts read it: the percentage truncated
// to an int, 0 to 100.
int taskCompletionPercent(double percent);

// Sets bootloaderSize from three configuration bits of the device (cells 17
// to 19 of the memory "read_boot_loader_size_memoryType" names). Reports
// nothing; a failure keeps the earlier value. Leaves the host's buffer and
// the target on that memory.
void readBootloaderSize(const Context& ctx);

}  // namespace kv::ops
