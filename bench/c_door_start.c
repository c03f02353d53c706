/* The C door's start as a C host sees it: ispInit (the JVM started, the host
 * object made, Java2c's natives bound), then ispSelectDevice of a shipped
 * part, then (given a file) ispParseHexFile of it, each timed on the
 * monotonic clock.
 *   bench_c_door_start [PART [HEX_FILE]]   (the home from KVISP_HOME, extra
 *                                JVM options from KVISP_JVM_OPTIONS, as for
 *                                any C host) */
#include <stdio.h>
#include <time.h>

#include "kvjniisp.h"

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  const char* part = argc > 1 ? argv[1] : "ZR4410PK";
  const double start = now_ms();
  if (!ispInit()) {
    fprintf(stderr, "ispInit failed: %s\n", ispGetLastErrorMssg());
    return 1;
  }
  const double initialised = now_ms();
  if (!ispSelectDevice(part)) {
    fprintf(stderr, "ispSelectDevice failed: %s\n", ispGetLastErrorMssg());
    return 1;
  }
  const double selected = now_ms();
  printf("ispInit %.1f ms, ispSelectDevice %.1f ms", initialised - start, selected - initialised);
  if (argc > 2) {
    if (!ispParseHexFile(argv[2])) {
      fprintf(stderr, "\nispParseHexFile failed: %s\n", ispGetLastErrorMssg());
      return 1;
    }
    printf(", ispParseHexFile %.1f ms", now_ms() - selected);
  }
  printf("\n");
  return 0;
}
