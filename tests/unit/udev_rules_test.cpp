// The udev rules shipped for USB access name every product id of our part
// files, so a normal user can program each of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace kv::test {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UdevRules, NameEveryUsbProductIdOfTheShippedParts) {
  const std::string rules = contents(std::filesystem::path(KV_SOURCE_DIR) / "drivers/usb_dfu/60-kvisp.rules");
  std::smatch products;
  ASSERT_TRUE(std::regex_search(rules, products, std::regex(R"re(ATTR\{idProduct\}=="([0-9a-f|]+)")re")));
  const std::string listed = "|" + products[1].str() + "|";
  int parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KV_SOURCE_DIR) / "java/parts")) {
    const std::string part = contents(entry.path());
    std::smatch pid;
    if (!std::regex_search(part, pid, std::regex(R"re(usbPid="0x([0-9A-Fa-f]{4})")re"))) continue;
    std::string id = pid[1].str();
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(listed.find("|" + id + "|"), std::string::npos) << entry.path().filename() << " " << id;
    ++parts;
  }
  EXPECT_GE(parts, 3);
  EXPECT_NE(rules.find(R"(ENV{ID_USB_INTERFACES}=="*:fe01??:*", TAG+="uaccess")"), std::string::npos);
}

}  // namespace
}  // namespace kv::test
