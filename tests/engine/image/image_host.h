// The fixture of the image tests: a session with a RecordingDrev host, a part
// loaded from tests/fixtures/image, and the host's buffer read back in bulk.
#pragma once

#include <gtest/gtest.h>

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

class ImageHost : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the session again, logging to the host when asked, with the part.
  // The host's devices offer the bulk store when `blocks` says so; by default
  // when the environment has KV_TEST_BUFFER_BLOCKS=1, so that the whole suite
  // runs both ways.
  void restart(bool javaDataLog);
  void restart(bool javaDataLog, bool blocks);
  static bool blocksByDefault();
  // The store the loaders call on this run's host: "setBufferBlock" or "setBufferData".
  static const char* storeMethod();
  // Loads and selects tests/fixtures/image/<name>.xml.
  void usePart(const std::string& name);

  // The current buffer's elements from offset, count of them, as the host holds them.
  std::vector<std::int32_t> buffer(std::uint32_t offset, std::uint32_t count) const;
  std::int32_t addrMin() const;
  std::int32_t addrMax() const;
  void setRange(std::int32_t min, std::int32_t max) const;
  void setByte(std::uint32_t offset, std::int32_t value) const;
  int codeSize() const;
  // The current device's counts of setBufferData and setBufferBlock calls.
  struct StoreCalls {
    int perByte;
    int blocks;
  };
  StoreCalls storeCalls() const;
  std::string log() const;

  // Calls a static boolean native of Java2c with one String; its result, and
  // the message of what it threw (empty when nothing).
  struct JavaResult {
    bool result;
    std::string thrown;
  };
  static JavaResult callJava2c(const char* method, const std::string& path);

  jobject host_ = nullptr;
};

// A file of the real-toolchain corpus, and its bytes.
std::string corpusFile(const std::string& name);
std::vector<std::int32_t> corpusBytes(const std::string& name);
// A fixture part file's path.
std::string imagePart(const std::string& name);

}  // namespace kv::test
