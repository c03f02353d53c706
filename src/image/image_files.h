// The file operations on the host's current memory buffer: Intel HEX in and
// out, ELF in. Each is the whole operation of its C function (banner, Java
// calls, codes) on the context it is handed; 1 on success, 0 with the reason
// in the error register.
#pragma once

#include <cstdint>

#include "frame/progress.h"
#include "frame/report.h"
#include "host/java.h"
#include "host/native_buffer.h"

namespace kv::image {

// What the file operations are handed: the host's Java objects and image,
// the register and log, and the observer of the progress.
struct Context {
  const host::Java& java;
  const Report& report;
  NativeBuffer& image;
  ProgressObserver& progress;
};

// Loads an Intel HEX file through setBufferData, then sends the lowest and
// highest offsets and the code size. Detaches the calling thread from the
// virtual machine after a completed load and after a Java failure.
int parseHexFile(const Context& ctx, const char* path);

// Saves offsets low to high (inclusive) of the native buffer as an Intel HEX
// file: extended linear address records for segmentMode 0, extended segment
// address records otherwise. Throws the failure code.
int writeHexFile(const Context& ctx, std::uint32_t low, std::uint32_t high, const char* path, int segmentMode);

// Copies the loadable segments of an ELF file that fit the current buffer.
// Throws the failure code of a Java call.
int parseElfFile(const Context& ctx, const char* path);

}  // namespace kv::image
