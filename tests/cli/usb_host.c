/* A C host programming a USB DFU boot loader through the C door, as a user's
 * program does: usb_host PART FILE.hex HIGH, HIGH the highest offset the file
 * fills (hexadecimal). Run inside kvisp-usb-sim, it finds the simulated
 * device through the real module and libusb. */
#include <kvjniisp.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* step) {
  fprintf(stderr, "usb_host: %s: %s (%d)\n", step, ispGetLastErrorMssg(), ispGetLastError());
  ispExit();
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: usb_host PART FILE.hex HIGH\n");
    return 2;
  }
  const unsigned high = (unsigned)strtoul(argv[3], NULL, 16);
  if (!ispInit()) return fail("ispInit");
  if (!ispSelectDevice(argv[1])) return fail("ispSelectDevice");
  if (!ispSelectCommHardware(2)) return fail("ispSelectCommHardware");
  if (!ispOpenUsbPort()) return fail("ispOpenUsbPort");
  if (!ispSelectMemory(0)) return fail("ispSelectMemory");
  if (!ispEraseDevice()) return fail("ispEraseDevice");
  /* The erase may have read the boot loader's size from another memory. */
  if (!ispSelectMemory(0)) return fail("ispSelectMemory");
  if (!ispParseHexFile(argv[2])) return fail("ispParseHexFile");
  if (!ispProgramDevice()) return fail("ispProgramDevice");
  if (!ispSelectMemory(0)) return fail("ispSelectMemory");
  if (!ispVerifyDevice(0, high)) return fail("ispVerifyDevice");
  printf("programmed and verified %s over USB\n", argv[1]);
  ispExit();
  return 0;
}
