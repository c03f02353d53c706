#include "host/device.h"

namespace kv::host {

std::optional<std::string> Device::name() const { return callString("getName", "()Ljava/lang/String;"); }

std::optional<std::string> Device::protocolListString() const {
  return callString("getProtocolListString", "()Ljava/lang/String;");
}

std::int32_t Device::usbPid() const { return callInt("getUsbPid", "()I"); }

std::int64_t Device::memoryBaseAddress() const { return callLong("getMemoryBaseAddress", "()J"); }

std::int32_t Device::bufferSize() const { return callInt("getBufferSize", "()I"); }
std::int32_t Device::bufferSize(std::int32_t index) const { return callInt("getBufferSize", "(I)I", jint{index}); }
std::int32_t Device::bufferAddrMin() const { return callInt("getBufferAddrMin", "()I"); }
std::int32_t Device::bufferAddrMin(std::int32_t index) const {
  return callInt("getBufferAddrMin", "(I)I", jint{index});
}
std::int32_t Device::bufferAddrMax() const { return callInt("getBufferAddrMax", "()I"); }
std::int32_t Device::bufferAddrMax(std::int32_t index) const {
  return callInt("getBufferAddrMax", "(I)I", jint{index});
}
void Device::setBufferAddrMin(std::int32_t offset) const { callVoid("setBufferAddrMin", "(I)V", jint{offset}); }
void Device::setBufferAddrMax(std::int32_t offset) const { callVoid("setBufferAddrMax", "(I)V", jint{offset}); }

std::int32_t Device::bufferData(std::int32_t offset) const { return callInt("getBufferData", "(I)I", jint{offset}); }
void Device::setBufferData(std::int32_t offset, std::int32_t value) const {
  callVoid("setBufferData", "(II)V", jint{offset}, jint{value});
}
void Device::randomizeBuffer() const { callVoid("randomizeBuffer", "()V"); }

void Device::setCurrentBuffer(std::int32_t index) const { callVoid("setCurrentBuffer", "(I)V", jint{index}); }
void Device::setCurrentBuffer(const std::string& memoryWord) const {
  LocalRef word = javaString(env(), memoryWord.c_str());
  callVoid("setCurrentBuffer", "(Ljava/lang/String;)V", static_cast<jstring>(word.get()));
}
std::int32_t Device::currentBufferIdx() const { return callInt("getCurrentBufferIdx", "()I"); }
void Device::setNativeBufferIntArray() const { callVoid("setNativeBufferIntArray", "()V"); }

Device::BufferWriter::BufferWriter(const Device& device)
    : device_(device), id_(device.method("setBufferData", "(II)V")) {}

void Device::BufferWriter::operator()(std::int32_t offset, std::int32_t value) const {
  device_.env()->CallVoidMethod(device_.object(), id_, jint{offset}, jint{value});
  device_.check();
}

}  // namespace kv::host
