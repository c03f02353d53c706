// kv_serial_draw STORE POOL STATION COUNT FAIL-PERCENT SEED
// Draws COUNT numbers from the pool as a station does, each device failing
// with the given chance, and records each device; prints "NUMBER pass|fail"
// a line. For the tests of many processes drawing from one store at once.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>

#include "production/store.h"

int main(int argc, char** argv) {
  using namespace kvisp::production;
  if (argc != 7) {
    std::fprintf(stderr, "usage: kv_serial_draw STORE POOL STATION COUNT FAIL-PERCENT SEED\n");
    return 2;
  }
  try {
    Store store(argv[1]);
    const std::string pool = argv[2];
    const std::string station = argv[3];
    const int count = std::atoi(argv[4]);
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[6])));
    std::uniform_int_distribution<int> percent(0, 99);
    const std::string holder = processHolder();
    for (int i = 0; i < count; ++i) {
      const Allocation drawn = store.allocate(pool, station, holder);
      const bool passed = percent(random) >= std::atoi(argv[5]);
      Record r;
      r.time = SystemClock::now();
      r.station = station;
      r.part = "ZR4410PK";
      r.hardware = "rs232";
      r.serialPool = pool;
      r.serial = drawn.value;
      r.serialText = serialText(drawn.pool, drawn.value);
      r.result = passed ? "pass" : "fail";
      r.status = passed ? 0 : 5;
      r.steps = {{"serialize", "pass", 0.01}, {"verify", r.result, 0.01}};
      store.append(r, Settlement{drawn, passed});
      std::printf("%lld %s\n", static_cast<long long>(drawn.value), r.result.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv_serial_draw: %s\n", e.what());
    return 1;
  }
  return 0;
}
