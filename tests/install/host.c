/* A C host of the installed library. Without arguments it only reads the
 * message table; with a part, a serial port and a HEX file it starts the
 * session through ispInit and drives the target. */
#include <kvjniisp.h>
#include <stdio.h>

static int fail(const char* step) {
  fprintf(stderr, "host: %s: %s (%d)\n", step, ispGetLastErrorMssg(), ispGetLastError());
  ispExit();
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    printf("%s\n", ispGetErrorMssgFromIdx(26));
    ispExit();
    return ispGetLastError();
  }
  if (!ispInit()) return fail("ispInit");
  if (!ispSelectDevice(argv[1])) return fail("ispSelectDevice");
  if (!ispSelectCommHardware(1)) return fail("ispSelectCommHardware");
  if (!ispOpenRs232Port(argv[2], 115200)) return fail("ispOpenRs232Port");
  if (!ispSyncTarget()) return fail("ispSyncTarget");
  if (!ispParseHexFile(argv[3])) return fail("ispParseHexFile");
  printf("synchronised with %s on %s and loaded %s\n", argv[1], argv[2], argv[3]);
  ispExit();
  return 0;
}
