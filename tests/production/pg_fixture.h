// A PostgreSQL server of the test program's own (tests/support/pg_server.sh),
// started at the first use and stopped at the end; where none can start, the
// reason, for the tests to skip with.
#pragma once

#include <optional>
#include <string>

namespace kv::test {

// The connection URL, or nothing (then `pgUnavailable()` says why).
const std::optional<std::string>& pgServer();
const std::string& pgUnavailable();

}  // namespace kv::test
