/*
 * Serves the gang's live state to browsers over HTTP. event() stores a station's new state, raises
 * version_ and wakes the open /events streams; each stream remembers the version it last sent and
 * writes a full snapshot when that differs. Requests pass the pre-routing handler first, which
 * sets the headers and checks the host name or the token. The server runs on its own thread, so
 * stations_, done_, version_, stopping_ and streams_ are used under mutex_.
 */
#include "production/operator_page.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace kvisp::production {

namespace {

constexpr std::size_t kNoStation = std::numeric_limits<std::size_t>::max();
// The longest a stream stays quiet before it sends a comment line.
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("the operator page's file " + path + " is missing");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 16 random bytes as 32 hex digits. It throws when there are none to be had, rather than go on
// with a token that could be guessed.
std::string randomToken() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random token for the operator page: the system gives no random bytes");
  }
  std::string hex;
  for (const unsigned char b : bytes) {
    std::array<char, 3> digits{};
    // The zero padding keeps two digits a byte: 10 gives "0a", not "a". The third character is the
    // terminating null.
    std::snprintf(digits.data(), digits.size(), "%02x", b);
    hex += digits.data();
  }
  return hex;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string hostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

void secure(httplib::Response& res) {
  res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

// CRYPTO_memcmp takes equally long wherever the first difference lies. The sizes must be compared
// first, because it reads expected.size() bytes from both.
bool sameToken(const std::string& given, const std::string& expected) {
  // The length is no secret (always 32 digits); the digits are.
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// Splits HOST:PORT or [ADDRESS]:PORT, and gives either the address or a text saying what is wrong.
// For "[::1]:80" close is 4, the host is the 3 characters from 1, "::1", and the port starts at 6.
// A bare "8080" leaves the host empty and is refused.
ParsedAddress parseListenAddress(const std::string& text) {
  ListenAddress a;
  std::string port = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string::npos) return {std::nullopt, "\"" + text + "\" is no [ADDRESS]:PORT"};
    a.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    a.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // Without brackets the last group of an IPv6 address could not be told from a port.
    if (a.host.find(':') != std::string::npos) return {std::nullopt, "an IPv6 address is written [ADDRESS]:PORT"};
  }
  if (a.host.empty()) return {std::nullopt, "\"" + text + "\" names no address"};
  // The tests run in this order so that stoi sees only one to five digits, which it can neither
  // reject nor overflow on.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    return {std::nullopt, "\"" + port + "\" is no port (0 to 65535)"};
  }
  a.port = std::stoi(port);
  a.loopback = isLoopback(a.host);
  return {a, {}};
}

OperatorPage::OperatorPage(std::vector<StationState> stations, const ListenAddress& address, const std::string& webDir)
    : address_(address),
      page_(fileText(webDir + "/index.html")),
      style_(fileText(webDir + "/style.css")),
      script_(fileText(webDir + "/app.js")),
      server_(std::make_unique<httplib::Server>()),
      stations_(std::move(stations)) {
  // On loopback token_ stays empty, which turns off the token check below and leaves the token out
  // of url().
  if (!address_.loopback) token_ = randomToken();
  auto& s = *server_;
  // Everything but the two static files holds the line's data.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    secure(res);
    if (address_.loopback) {
      // The name the browser used, without port or brackets: "localhost:8080" gives "localhost",
      // "[::1]:8080" gives "::1", and "[::1]" without a port is kept whole by the test for "]". A
      // foreign name that merely leads to this machine is refused, as is an empty one.
      const std::string host = req.get_header_value("Host");
      const auto colon = host.rfind(':');
      const std::string name = colon == std::string::npos || host.back() == ']' ? host : host.substr(0, colon);
      const std::string bare = name.size() > 1 && name.front() == '[' ? name.substr(1, name.size() - 2) : name;
      if (!isLoopback(bare)) {
        res.status = 403;
        res.set_content("This page answers only on the loopback address.\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (!token_.empty() && req.path != "/style.css" && req.path != "/app.js" &&
        !sameToken(req.get_param_value("token"), token_)) {
      res.status = 403;
      res.set_content("The page needs the token kvisp printed with its address.\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Unhandled lets the request go on to the routes below; Handled ends it with the response
    // already set.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_, "text/html; charset=utf-8");
  });
  s.Get("/style.css", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(style_, "text/css; charset=utf-8");
  });
  s.Get("/app.js", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(script_, "text/javascript; charset=utf-8");
  });
  s.Get("/state",
        [this](const httplib::Request&, httplib::Response& res) { res.set_content(snapshot(), "application/json"); });
  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    // The largest value means nothing sent yet, so a new page gets the state at once instead of
    // waiting for a change. The counter is shared with streams_, where the destructor reads it.
    auto seen = std::make_shared<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
    {
      const std::lock_guard lock(mutex_);
      streams_.insert(seen);
    }
    // The server calls the provider again and again, and each call waits for news and writes one
    // message. Returning false ends the stream.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
          std::string message;
          {
            std::unique_lock lock(mutex_);
            if (*seen != std::numeric_limits<std::uint64_t>::max()) {
              changed_.wait_for(lock, kKeepAlive, [&] { return stopping_ || version_ != *seen; });
            }
            // The last state goes out before the stream ends: the page shows the gang's end.
            if (version_ == *seen && stopping_) return false;
            if (version_ == *seen) {
              message = ": still here\n\n";  // keeps proxies and the browser from giving up
            } else {
              *seen = version_;
            }
          }
          // Outside the lock, as snapshot() takes mutex_ itself. If the state changes in between,
          // the newer one goes out now and once more on the next call, so no change is lost.
          if (message.empty()) message = "data: " + snapshot() + "\n\n";
          const bool sent = sink.write(message.data(), message.size());
          // Wakes the destructor, which may be waiting for this stream to catch up.
          changed_.notify_all();
          return sent;
        },
        [this, seen](bool) {
          const std::lock_guard lock(mutex_);
          streams_.erase(seen);
          changed_.notify_all();
        });
  });
  // Bound here and not on the thread, so a failure reaches the caller as an exception and url()
  // knows the real port when 0 asked for any free one.
  const int bound = address_.port == 0 ? s.bind_to_any_port(address_.host)
                                       : (s.bind_to_port(address_.host, address_.port) ? address_.port : -1);
  if (bound < 0) {
    throw std::runtime_error("the operator page cannot listen on " + hostForUrl(address_.host) + ":" +
                             std::to_string(address_.port) + " (in use, or no such address here)");
  }
  address_.port = bound;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

OperatorPage::~OperatorPage() {
  {
    // A moment for every page to get the last state.
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // The wait gives up the lock, which the streams need to send. It ends when each has the
    // current version, at once if there are none, and after two seconds at the latest, so a stuck
    // browser cannot hold up the exit.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] {
      return std::all_of(streams_.begin(), streams_.end(), [&](const auto& seen) { return *seen == version_; });
    });
  }
  changed_.notify_all();
  // Stopping makes listen_after_bind return; without it the join would not end.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string OperatorPage::url() const {
  std::string url = "http://" + hostForUrl(address_.host) + ":" + std::to_string(address_.port) + "/";
  if (!token_.empty()) url += "?token=" + token_;
  return url;
}

void OperatorPage::event(std::size_t station, const StationState& state, const Json& e) {
  {
    const std::lock_guard lock(mutex_);
    if (station != kNoStation && station < stations_.size()) stations_[station] = state;
    if (e.value("event", "") == "gang-end") done_ = true;
    // Raised for the gang's own events too, or the pages would not be sent done_ at the end.
    ++version_;
  }
  changed_.notify_all();
}

std::string OperatorPage::snapshot() const {
  const std::lock_guard lock(mutex_);
  Json j{{"stations", Json::array()}, {"done", done_}};
  for (const auto& s : stations_) j["stations"].push_back(stationJson(s));
  // Replaces bytes that are not UTF-8, where the default dump would throw on a station's text.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kvisp::production
