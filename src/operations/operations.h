// What the programmer does with the selected target memory: select it, erase
// the device, run a named command, and the long operations over pages and
// blocks (program, read, verify, blank check).
//
// Each function is the whole operation of its C function (banner, Java calls,
// codes): 1 on success, 0 with the reason in the error register. Addresses
// are offsets into the host's current buffer; bits 16 and up give the 64 KiB
// page. Without a virtual machine or a thread environment each returns 0.
// They may throw a code; the front door's frame catches it.
#pragma once

#include <cstdint>
#include <string>

namespace kv::ops {

// Memory selection, erase and commands.
int selectMemory(std::int32_t memory);
int eraseDevice();
int execCmd(const std::string& name);
const char* lastResult();
int memorySize();
int setSecurityLevel(std::int32_t level);

// The long operations. programAddrRange's third argument is accepted and
// ignored.
int programAddrRange(std::uint32_t low, std::uint32_t high, std::int32_t spare);
int programDevice();
int readDevice(std::uint32_t low, std::uint32_t high);
int verifyDevice(std::uint32_t low, std::uint32_t high);
int readAddrRange(std::uint32_t low, std::uint32_t high, const char* path, std::int32_t segmentMode);
int blankCheckAddrRange(std::uint32_t low, std::uint32_t high);
int blankCheckMemory();

// The progress of the running or last long operation, truncated to an int.
int taskCompletionPercent();

// Sets the session's bootloaderSize from three configuration bits of the
// device (cells 17 to 19 of the memory "read_boot_loader_size_memoryType"
// names). Reports nothing; a failure keeps the earlier value. Leaves the
// host's buffer and the target on that memory.
void readBootloaderSize();

}  // namespace kv::ops
