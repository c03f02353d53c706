// The C door of the file operations on the image.
#include "frame/entry.h"
#include "image/image_files.h"
#include "kvjniisp.h"
#include "session/session.h"

using kv::fileContext;
using kv::guardEntry;

extern "C" {

// The path is handed on as received; a null pointer reaches parseHexFile.
KV_API int ispParseHexFile(const char* path) {
  return guardEntry(0, [&] { return kv::image::parseHexFile(fileContext(), path); });
}

// Low and high come before the path, the same argument order as ispReadAddrRange, and segmentMode
// is passed on without a range check.
KV_API int ispWriteHexFile(unsigned int low, unsigned int high, const char* path, int segmentMode) {
  return guardEntry(0, [&] { return kv::image::writeHexFile(fileContext(), low, high, path, segmentMode); });
}

KV_API int ispParseElfFile(const char* path) {
  return guardEntry(0, [&] { return kv::image::parseElfFile(fileContext(), path); });
}

}  // extern "C"
