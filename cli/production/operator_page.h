// The operator's page of a gang: a tile per station, updated live through
// server-sent events, served from share/kvisp/web by a small HTTP server.
//
// Loopback by default. On any other address the page and its data need the
// random token kvisp prints with the URL (compared in constant time); on
// loopback the Host header must name the loopback address, so that no web
// site can reach the page by rebinding a name of its own. Only the page's
// three files are served, by fixed names: nothing of a request's path
// reaches the file system.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "production/gang.h"

namespace httplib {
class Server;
}

namespace kvisp::production {

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  bool loopback = true;
};
// "PORT", "HOST:PORT" or "[V6]:PORT"; a reason instead when it is none.
struct ParsedAddress {
  std::optional<ListenAddress> address;
  std::string error;
};
ParsedAddress parseListenAddress(const std::string& text);

class OperatorPage : public GangListener {
 public:
  // Starts serving at once; throws std::runtime_error with the reason when
  // the address cannot be had or the page's files are missing.
  OperatorPage(std::vector<StationState> stations, const ListenAddress& address, const std::string& webDir);
  ~OperatorPage() override;
  OperatorPage(const OperatorPage&) = delete;
  OperatorPage& operator=(const OperatorPage&) = delete;

  // Where to point a browser, with the token when there is one.
  [[nodiscard]] std::string url() const;

  void event(std::size_t station, const StationState& state, const Json& event) override;

 private:
  [[nodiscard]] std::string snapshot() const;  // {"stations": [...], "done": bool} as text

  ListenAddress address_;
  std::string token_;  // empty on loopback
  std::string page_, style_, script_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StationState> stations_;
  std::uint64_t version_ = 0;
  std::set<std::shared_ptr<std::uint64_t>> streams_;  // the version each open stream has sent
  bool done_ = false;
  bool stopping_ = false;
};

// Whether two texts are equal, in a time that does not depend on where they differ.
bool sameToken(const std::string& given, const std::string& expected);

}  // namespace kvisp::production
