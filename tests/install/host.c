/* A C host of the installed library. Without arguments it only reads the
 * message table; with a part, a serial port, a HEX file and an output file it
 * starts the session through ispInit and programs, verifies and reads back
 * the target. */
#include <kvjniisp.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* step) {
  fprintf(stderr, "host: %s: %s%s (%d) %s\n", step, ispGetLastErrorMssg(), ispGetLastResult(), ispGetLastError(),
          ispGetLastErrorDetail());
  ispExit();
  return 1;
}

/* The image's filled range, which the engine leaves as hexadecimal text. */
static int range(unsigned* low, unsigned* high) {
  if (!ispGetBufferAddrLo()) return 0;
  *low = (unsigned)strtoul(ispGetLastResult(), NULL, 16);
  if (!ispGetBufferAddrHi()) return 0;
  *high = (unsigned)strtoul(ispGetLastResult(), NULL, 16);
  return 1;
}

int main(int argc, char** argv) {
  unsigned low = 0;
  unsigned high = 0;
  if (argc < 5) {
    printf("%s\n", ispGetErrorMssgFromIdx(26));
    ispExit();
    return ispGetLastError();
  }
  if (!ispInit()) return fail("ispInit");
  if (!ispSelectDevice(argv[1])) return fail("ispSelectDevice");
  if (!ispSelectCommHardware(1)) return fail("ispSelectCommHardware");
  if (!ispOpenRs232Port(argv[2], 115200)) return fail("ispOpenRs232Port");
  if (!ispSyncTarget()) return fail("ispSyncTarget");
  if (!ispSelectMemory(0) || !ispEraseDevice()) return fail("ispEraseDevice");
  if (!ispSelectMemory(0) || !ispParseHexFile(argv[3])) return fail("ispParseHexFile");
  if (!range(&low, &high)) return fail("the image's range");
  if (!ispProgramDevice()) return fail("ispProgramDevice");
  if (!ispSelectMemory(0) || !ispVerifyDevice(low, high)) return fail("ispVerifyDevice");
  if (!ispReadAddrRange(low, high, argv[4], 0)) return fail("ispReadAddrRange");
  printf("programmed, verified and read back %s on %s: 0x%X to 0x%X\n", argv[1], argv[2], low, high);
  ispExit();
  return 0;
}
