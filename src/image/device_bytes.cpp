#include "image/device_bytes.h"

#include <algorithm>

namespace kv::image {

using Block = host::Device::BlockWriter;

DeviceBytes::DeviceBytes(const host::Device& device) : write_(device.bufferWriter()), block_(Block::offeredBy(device)) {
  if (block_) run_.reserve(Block::kMaxRun);
}

void DeviceBytes::put(std::uint32_t offset, std::int32_t value) {
  // A value a byte array cannot carry (a damaged digit pair can read as a
  // negative number) goes as it is, after what came before it.
  if (!block_ || (static_cast<std::uint32_t>(value) & ~0xFFU) != 0) {
    flush();
    write_(static_cast<std::int32_t>(offset), value);
    return;
  }
  if (run_.empty() || offset != start_ + run_.size() || run_.size() == Block::kMaxRun) {
    flush();
    start_ = offset;
  }
  run_.push_back(static_cast<std::uint8_t>(value));
}

void DeviceBytes::putRun(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  if (!block_) {
    ByteSink::putRun(offset, bytes);
    return;
  }
  while (!bytes.empty()) {
    if (run_.empty() || offset != start_ + run_.size() || run_.size() == Block::kMaxRun) {
      flush();
      start_ = offset;
    }
    const std::size_t take = std::min(bytes.size(), Block::kMaxRun - run_.size());
    run_.insert(run_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    offset += static_cast<std::uint32_t>(take);
  }
}

void DeviceBytes::flush() {
  if (run_.empty()) return;
  // Emptied even when the call fails, so that no later flush repeats it.
  try {
    (*block_)(static_cast<std::int32_t>(start_), run_);
  } catch (...) {
    run_.clear();
    throw;
  }
  run_.clear();
}

}  // namespace kv::image
