// The entry points resolved from the loaded driver module, per kind.
#pragma once

#include "comm/driver_abi.h"

namespace kv {

using CanMessage = KvCanMessage;

// Transport stores a filled table only after resolving succeeds and sets it back to nulls on
// unload. A null pointer therefore means no module, except for lastError, which may be null beside
// a loaded one.
struct Rs232EntryPoints {
  KvOpenRS232Fn open = nullptr;
  KvWriteRS232Fn write = nullptr;
  KvReadRS232Fn read = nullptr;
  KvLineFn close = nullptr;
  KvLineFn clearDtr = nullptr;
  KvLineFn setDtr = nullptr;
  KvLineFn clearRts = nullptr;
  KvLineFn setRts = nullptr;
  KvLastErrorRS232Fn lastError = nullptr;  // optional
};

struct UsbEntryPoints {
  KvOpenUSBFn open = nullptr;
  KvWriteUSBFn write = nullptr;
  KvReadUSBFn read = nullptr;
  KvDfuGetStatusFn dfuGetStatus = nullptr;
  KvLineFn dfuClearStatus = nullptr;
  KvDfuGetStateFn dfuGetState = nullptr;
  KvLineFn close = nullptr;
};

struct CanEntryPoints {
  KvOpenCANFn open = nullptr;
  KvWriteCANFn write = nullptr;
  KvReadCANFn read = nullptr;
  KvUpdateRxFilterFn updateRxFilter = nullptr;
  // Transport::close reaches this by its name, so it stays close although the symbol is CloseCAN.
  KvLineFn close = nullptr;
};

}  // namespace kv
