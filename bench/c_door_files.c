/* A file through the C door as a C host converts it: ispInit, ispSelectDevice
 * of a part whose flash is the file's size, ispParseHexFile (or
 * ispParseElfFile for a name ending in ".elf") and ispWriteHexFile of its
 * first BYTES offsets (the file's range: the C door tells the loaded range
 * only through a protocol engine, which a conversion has no need of), in one
 * process; bench/run.sh times the whole process.
 *   bench_c_door_files PART IN OUT.hex BYTES   (the home from KVISP_HOME,
 *                           extra JVM options from KVISP_JVM_OPTIONS) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvjniisp.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: bench_c_door_files PART IN OUT.hex BYTES\n");
    return 2;
  }
  const unsigned long bytes = strtoul(argv[4], NULL, 0);
  if (bytes == 0) return 2;
  const size_t length = strlen(argv[2]);
  const int elf = length > 4 && strcmp(argv[2] + length - 4, ".elf") == 0;
  if (!ispInit() || !ispSelectDevice(argv[1])) {
    fprintf(stderr, "bench_c_door_files: cannot start: %s\n", ispGetLastErrorMssg());
    return 1;
  }
  if (!(elf ? ispParseElfFile(argv[2]) : ispParseHexFile(argv[2]))) {
    fprintf(stderr, "bench_c_door_files: %s: %s\n", argv[2], ispGetLastErrorMssg());
    return 1;
  }
  if (!ispWriteHexFile(0, (unsigned int)(bytes - 1), argv[3], 0)) {
    fprintf(stderr, "bench_c_door_files: %s: %s\n", argv[3], ispGetLastErrorMssg());
    return 1;
  }
  return 0;
}
