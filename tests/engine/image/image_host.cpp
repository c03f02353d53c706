/*
 * Runs a real Java host for the image tests and lets them prepare and inspect its buffers through
 * JNI. restart starts a session, keeps the host as a global reference, chooses between block and
 * single-value stores, and loads KVT128; TearDown undoes this. The accessors ask that host for its
 * Device on each call and release it afterwards, so none holds on to the Device of an earlier
 * host. Offsets count from the start of the part's buffer and are not absolute addresses.
 */
#include "image_host.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "session/session.h"
#include "support/jvm.h"

namespace kv::test {

namespace {

// The host's current Device, as a local reference of this thread.
jobject deviceOf(JNIEnv* e, jobject host) {
  jclass cls = e->GetObjectClass(host);
  jobject device = e->CallObjectMethod(host, e->GetMethodID(cls, "getDevice", "()Lcom/kavro/drev/Device;"));
  e->DeleteLocalRef(cls);
  // The caller must delete this reference: a native thread has no returning Java frame to free it.
  return device;
}

// The ID outlives the deleted class reference, because a method ID stays valid while its class is
// loaded and the device keeps it loaded. The signature must match exactly, or the lookup yields
// null with a Java exception pending.
jmethodID deviceMethod(JNIEnv* e, jobject device, const char* name, const char* signature) {
  jclass cls = e->GetObjectClass(device);
  jmethodID id = e->GetMethodID(cls, name, signature);
  e->DeleteLocalRef(cls);
  return id;
}

// A no-argument int method of the host's Device.
std::int32_t deviceInt(jobject host, const char* method) {
  JNIEnv* e = env();
  jobject device = deviceOf(e, host);
  const jint value = e->CallIntMethod(device, deviceMethod(e, device, method, "()I"));
  e->DeleteLocalRef(device);
  return value;
}

}  // namespace

void ImageHost::SetUp() { restart(false); }

void ImageHost::TearDown() {
  // Failures go first, so that one a test left armed cannot disturb the calls that end the
  // session.
  callVoid(host_, "clearFailures");
  endSession();
  env()->DeleteGlobalRef(host_);
  host_ = nullptr;
}

void ImageHost::restart(bool javaDataLog) { restart(javaDataLog, blocksByDefault()); }

// Replaces the host, so a part, buffer contents or armed failures set earlier do not carry over; a
// test that restarts must call usePart afterwards. The previous global reference is deleted here,
// since this object owns it.
void ImageHost::restart(bool javaDataLog, bool blocks) {
  if (host_ != nullptr) env()->DeleteGlobalRef(host_);
  host_ = startSession("com/kavro/drev/testing/RecordingDrev", javaDataLog);
  JNIEnv* e = env();
  jclass cls = e->GetObjectClass(host_);
  e->CallVoidMethod(host_, e->GetMethodID(cls, "offerBufferBlocks", "(Z)V"), blocks ? JNI_TRUE : JNI_FALSE);
  e->DeleteLocalRef(cls);
  usePart("KVT128");
}

// Only the exact value 1 turns blocks on; unset or "true" leaves them off. The same tests can thus
// run over either store path.
bool ImageHost::blocksByDefault() {
  const char* value = std::getenv("KV_TEST_BUFFER_BLOCKS");
  return value != nullptr && std::string_view(value) == "1";
}

// The Device method a load stores through, for tests that make it fail. It follows the environment
// and not a blocks argument passed to restart.
const char* ImageHost::storeMethod() { return blocksByDefault() ? "setBufferBlock" : "setBufferData"; }

void ImageHost::usePart(const std::string& name) { callVoidWithString(host_, "loadPartFile", imagePart(name)); }

// Makes one Java call per value, so reading all of KVT128 takes 0x20000 calls; the method is
// looked up once, outside the loop.
std::vector<std::int32_t> ImageHost::buffer(std::uint32_t offset, std::uint32_t count) const {
  JNIEnv* e = env();
  jobject device = deviceOf(e, host_);
  const jmethodID get = deviceMethod(e, device, "getBufferData", "(I)I");
  std::vector<std::int32_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = e->CallIntMethod(device, get, static_cast<jint>(offset + i));
  e->DeleteLocalRef(device);
  return bytes;
}

std::int32_t ImageHost::addrMin() const { return deviceInt(host_, "getBufferAddrMin"); }

std::int32_t ImageHost::addrMax() const { return deviceInt(host_, "getBufferAddrMax"); }

void ImageHost::setRange(std::int32_t min, std::int32_t max) const {
  JNIEnv* e = env();
  jobject device = deviceOf(e, host_);
  e->CallVoidMethod(device, deviceMethod(e, device, "setBufferAddrMin", "(I)V"), min);
  e->CallVoidMethod(device, deviceMethod(e, device, "setBufferAddrMax", "(I)V"), max);
  e->DeleteLocalRef(device);
}

void ImageHost::setByte(std::uint32_t offset, std::int32_t value) const {
  JNIEnv* e = env();
  jobject device = deviceOf(e, host_);
  e->CallVoidMethod(device, deviceMethod(e, device, "setBufferData", "(II)V"), static_cast<jint>(offset), value);
  e->DeleteLocalRef(device);
}

// Both counts together show which store path was taken.
ImageHost::StoreCalls ImageHost::storeCalls() const {
  return {deviceInt(host_, "bufferDataCalls"), deviceInt(host_, "bufferBlockCalls")};
}

int ImageHost::codeSize() const { return callInt(host_, "getHexFileCodeSize"); }

std::string ImageHost::log() const { return callString(host_, "log"); }

ImageHost::JavaResult ImageHost::callJava2c(const char* method, const std::string& path) {
  JNIEnv* e = env();
  jclass java2c = e->FindClass("com/kavro/drev/Java2c");
  const jmethodID id = e->GetStaticMethodID(java2c, method, "(Ljava/lang/String;)Z");
  jstring text = e->NewStringUTF(path.c_str());
  const jboolean result = e->CallStaticBooleanMethod(java2c, id, text);
  // The exception is taken straight after the call, because few JNI functions may be used while
  // one is pending.
  JavaResult outcome{result == JNI_TRUE, takeJavaException()};
  e->DeleteLocalRef(text);
  e->DeleteLocalRef(java2c);
  return outcome;
}

std::string corpusFile(const std::string& name) { return std::string(KV_CORPUS_DIR) + "/" + name; }

// A file that cannot be opened gives an empty vector and no error, so callers must check the size.
std::vector<std::int32_t> corpusBytes(const std::string& name) {
  std::ifstream in(corpusFile(name), std::ios::binary);
  std::vector<std::int32_t> bytes;
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
    // Through unsigned char, so that byte 0xFF becomes 255 as in the host's buffer, and not -1
    // where char is signed.
    bytes.push_back(static_cast<unsigned char>(*it));
  }
  return bytes;
}

std::string imagePart(const std::string& name) {
  return std::string(KV_SOURCE_DIR) + "/tests/fixtures/image/" + name + ".xml";
}

}  // namespace kv::test
