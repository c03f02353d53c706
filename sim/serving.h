// How kvisp-sim serves: in the foreground until its standard input closes or
// it is told to stop (SIGTERM, SIGINT, SIGHUP), or detached in the background
// until it is told to stop. A target is made only once the process it serves
// from exists: the target's thread would not survive a fork.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kv::sim {

struct ServeOptions {
  bool detach = false;
  std::string pidFile;  // empty: none
  // Each line a person types on standard input in the foreground (without
  // its end), when there is something to do with it.
  std::function<void(std::string_view)> onLine;
};

// Makes the target (which returns the port to print, or throws), prints the
// port on standard output's first line and serves until the end; returns the
// exit status. Detached, the calling process prints the port and returns
// once the background one serves; a failure to make the target is reported
// by the calling process either way.
int serve(const ServeOptions& options, const std::function<std::string()>& makeTarget);

}  // namespace kv::sim
