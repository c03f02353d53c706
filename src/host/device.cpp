/*
 * Turns each operation on the host's part and its buffers into a Java call, chosen by method name
 * and signature. Two writers serve loops: BufferWriter keeps the method id and makes one call per
 * byte, while BlockWriter moves a run of bytes through one reused Java array. BlockWriter is had
 * only through offeredBy, which may refuse. Both writers refer back to the Device they were made
 * from, so it must outlive them.
 */
#include "host/device.h"

#include <algorithm>
#include <cassert>

#include "frame/report.h"
#include "host/java.h"

namespace kv::host {

std::optional<std::string> Device::name() const { return callString("getName", "()Ljava/lang/String;"); }

std::optional<std::string> Device::protocolListString() const {
  return callString("getProtocolListString", "()Ljava/lang/String;");
}

std::int32_t Device::usbPid() const { return callInt("getUsbPid", "()I"); }

std::int64_t Device::memoryBaseAddress() const { return callLong("getMemoryBaseAddress", "()J"); }

std::int32_t Device::bufferSize() const { return callInt("getBufferSize", "()I"); }
// The signature picks the Java overload: "()I" asks about the current buffer, "(I)I" about the one
// at the given index.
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
  LocalRef word = javaString(env(), memoryWord.c_str(), report());
  callVoid("setCurrentBuffer", "(Ljava/lang/String;)V", static_cast<jstring>(word.get()));
}
std::int32_t Device::currentBufferIdx() const { return callInt("getCurrentBufferIdx", "()I"); }
void Device::setNativeBufferIntArray() const { callVoid("setNativeBufferIntArray", "()V"); }

Device::BufferWriter::BufferWriter(const Device& device)
    : device_(device), id_(device.method("setBufferData", "(II)V")) {}

void Device::BufferWriter::operator()(std::int32_t offset, std::int32_t value) const {
  // Each call is checked before the next, since JNI allows very few calls while an exception is
  // pending; a host that throws therefore stops the caller's loop at that byte.
  device_.env()->CallVoidMethod(device_.object(), id_, jint{offset}, jint{value});
  device_.check();
}

namespace {

// The class that declares a method, through its reflected form.
LocalRef declaringClass(JNIEnv* env, jclass cls, jmethodID id, const Report& report) {
  // JNI_FALSE says that the method is not static. The reflected method is needed because the
  // object's own class does not tell whether it declares the method or inherits it.
  const LocalRef reflected(env, env->ToReflectedMethod(cls, id, JNI_FALSE));
  checkJava(env, report);
  if (!reflected) report.raise(JVM_ERROR);
  const LocalRef methodClass(env, env->GetObjectClass(reflected.get()));
  const jmethodID getDeclaringClass =
      env->GetMethodID(static_cast<jclass>(methodClass.get()), "getDeclaringClass", "()Ljava/lang/Class;");
  checkJava(env, report);
  LocalRef owner(env, env->CallObjectMethod(reflected.get(), getDeclaringClass));
  checkJava(env, report);
  if (!owner) report.raise(JVM_ERROR);
  return owner;
}

}  // namespace

std::optional<Device::BlockWriter> Device::BlockWriter::offeredBy(const Device& device) {
  JNIEnv* env = device.env();
  if (device.object() == nullptr) device.report().raise(JVM_ERROR);
  const LocalRef cls(env, env->GetObjectClass(device.object()));
  device.check();
  const auto type = static_cast<jclass>(cls.get());
  const jmethodID block = env->GetMethodID(type, "setBufferBlock", "(I[BII)V");
  if (block == nullptr) {
    // NoSuchMethodError: a host without the method, not a failure.
    env->ExceptionClear();
    return std::nullopt;
  }
  // Unlike the bulk method, this one is required, so its absence goes to check() instead of giving
  // nullopt.
  const jmethodID perByte = env->GetMethodID(type, "setBufferData", "(II)V");
  device.check();
  const LocalRef blockOwner = declaringClass(env, type, block, device.report());
  const LocalRef perByteOwner = declaringClass(env, type, perByte, device.report());
  // Asks whether the bulk method's class can be cast to the per-byte method's class. With both
  // declared in Device the classes are equal and the writer is offered. If a subclass overrides
  // only setBufferData, the question is whether Device can be cast to that subclass; it cannot, so
  // the result is nullopt. If the subclass overrides only setBufferBlock, the cast holds and the
  // writer is offered.
  if (env->IsAssignableFrom(static_cast<jclass>(blockOwner.get()), static_cast<jclass>(perByteOwner.get())) !=
      JNI_TRUE) {
    return std::nullopt;
  }
  return BlockWriter(device, block);
}

void Device::BlockWriter::operator()(std::int32_t offset, std::span<const std::uint8_t> bytes) {
  assert(bytes.size() <= kMaxRun);
  JNIEnv* env = device_->env();
  // Made at the full kMaxRun of 65536 bytes, whatever the first run's size, so that later runs
  // fit. It is a JNI local reference, which ties the writer to the thread and the native call that
  // first used it.
  if (!array_) {
    array_ = LocalRef(env, env->NewByteArray(static_cast<jsize>(kMaxRun)));
    device_->check();
    if (!array_) device_->report().raise(JVM_ERROR);
  }
  const auto array = static_cast<jbyteArray>(array_.get());
  // Callers split longer runs themselves. Where assert is compiled out, a run of 70000 bytes is
  // cut to 65536, which keeps the copy inside the array.
  const auto count = static_cast<jsize>(std::min(bytes.size(), kMaxRun));
  env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes.data()));
  device_->check();
  // The count must go along because the array keeps its full length and its old contents: after a
  // run of 65536 bytes, a run of 100 replaces only the first 100.
  env->CallVoidMethod(device_->object(), id_, jint{offset}, array, jint{0}, jint{count});
  device_->check();
}

}  // namespace kv::host
