// The host's Device: the selected part and its memory buffers. Offsets are
// buffer indices; base + offset is the absolute address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/java_object.h"

namespace kv::host {

class Device : public JavaObject {
 public:
  Device(JNIEnv* env, LocalRef device) : JavaObject(env, std::move(device)) {}

  std::optional<std::string> name() const;  // nullopt for a null name
  std::optional<std::string> protocolListString() const;
  std::int32_t usbPid() const;
  std::int64_t memoryBaseAddress() const;
  // Low 32 bits of the base address, as the image arithmetic uses it.
  std::uint32_t base32() const { return static_cast<std::uint32_t>(memoryBaseAddress()); }

  std::int32_t bufferSize() const;  // current buffer
  std::int32_t bufferSize(std::int32_t index) const;
  std::int32_t bufferAddrMin() const;
  std::int32_t bufferAddrMin(std::int32_t index) const;
  std::int32_t bufferAddrMax() const;
  std::int32_t bufferAddrMax(std::int32_t index) const;
  void setBufferAddrMin(std::int32_t offset) const;
  void setBufferAddrMax(std::int32_t offset) const;

  std::int32_t bufferData(std::int32_t offset) const;
  void setBufferData(std::int32_t offset, std::int32_t value) const;
  void randomizeBuffer() const;

  void setCurrentBuffer(std::int32_t index) const;
  void setCurrentBuffer(const std::string& memoryWord) const;
  std::int32_t currentBufferIdx() const;
  // The host answers by handing the current buffer to setNativeBuffer.
  void setNativeBufferIntArray() const;

  // setBufferData for loops of one call per byte: the method is looked up once.
  class BufferWriter {
   public:
    explicit BufferWriter(const Device& device);
    void operator()(std::int32_t offset, std::int32_t value) const;

   private:
    const Device& device_;
    jmethodID id_;
  };
  BufferWriter bufferWriter() const { return BufferWriter(*this); }
};

}  // namespace kv::host
