// The host's Device: the selected part and its memory buffers. Offsets are
// buffer indices; base + offset is the absolute address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/java_object.h"

namespace kv::host {

class Device : public JavaObject {
 public:
  Device(JNIEnv* env, LocalRef device, const Report& report) : JavaObject(env, std::move(device), report) {}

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

  // The optional bulk store setBufferBlock "(I[BII)V": a run of bytes in one
  // call, meaning the same as one setBufferData per byte. Offered only when the
  // class that declares it is setBufferData's declaring class or a subclass of
  // it: a host that overrides setBufferData alone wants to see every byte.
  // The Java array is made on first use and reused for every run.
  class BlockWriter {
   public:
    static constexpr std::size_t kMaxRun = std::size_t{64} * 1024;

    // nullopt when the host's Device does not offer the method.
    static std::optional<BlockWriter> offeredBy(const Device& device);
    // setBufferBlock(offset, bytes, 0, size); at most kMaxRun bytes.
    void operator()(std::int32_t offset, std::span<const std::uint8_t> bytes);

   private:
    BlockWriter(const Device& device, jmethodID id) : device_(&device), id_(id) {}

    const Device* device_;
    jmethodID id_;
    LocalRef array_;
  };
};

}  // namespace kv::host
