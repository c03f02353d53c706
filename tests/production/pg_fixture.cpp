#include "production/pg_fixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/temp_dir.h"

namespace kv::test {

namespace {

struct Server {
  TempDir dir;
  std::optional<std::string> url;
  std::string reason;

  Server() {
    const std::string command = std::string("bash ") + KV_PG_SERVER + " start " + dir.file("pg") + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> chunk{};
    while (pipe != nullptr && std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) output += chunk.data();
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    if (status == 0 && output.starts_with("postgresql://")) {
      url = output;
    } else {
      reason = "no PostgreSQL server could start: " + output;
    }
  }
  ~Server() {
    const std::string command = std::string("bash ") + KV_PG_SERVER + " stop " + dir.file("pg");
    [[maybe_unused]] const int stopped = std::system(command.c_str());
  }
};

Server& server() {
  static Server instance;
  return instance;
}

}  // namespace

const std::optional<std::string>& pgServer() { return server().url; }
const std::string& pgUnavailable() { return server().reason; }

}  // namespace kv::test
