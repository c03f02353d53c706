/* The C door's start as a C host sees it: ispInit (the JVM started, the host
 * object made, Java2c's natives bound), then ispSelectDevice of a shipped
 * part, then (given a file) ispParseHexFile of it, each timed on the
 * monotonic clock.
 *   bench_c_door_start [--kvisp] [PART [HEX_FILE]]   (the home from
 *       KVISP_HOME, extra JVM options from KVISP_JVM_OPTIONS, as for any C
 *       host; --kvisp: in kvisp's order, ispGetDeviceIndex of the part between
 *       the two, untimed) */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "kvjniisp.h"

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  const int kvispOrder = argc > 1 && strcmp(argv[1], "--kvisp") == 0;
  if (kvispOrder) {
    --argc;
    ++argv;
  }
  const char* part = argc > 1 ? argv[1] : "ZR4410PK";
  const double start = now_ms();
  if (!ispInit()) {
    fprintf(stderr, "ispInit failed: %s\n", ispGetLastErrorMssg());
    return 1;
  }
  double initialised = now_ms();
  if (kvispOrder) {
    if (ispGetDeviceIndex(part) < 0) {
      fprintf(stderr, "no part %s\n", part);
      return 1;
    }
    initialised = now_ms();
  }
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
