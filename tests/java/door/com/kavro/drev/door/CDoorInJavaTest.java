package com.kavro.drev.door;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;
import org.junit.jupiter.api.Test;

/**
 * A Java host that loaded the library, and a C host in the same process that
 * starts its own session through ispInit: the one virtual machine serves
 * both, and the doors take turns.
 */
class CDoorInJavaTest {
  /** blink.ihx fills the flash from 0 to here. */
  private static final int BLINK_LAST = 0xA0;
  private static final int FLASH = 0;

  @Test
  void ispInitUsesTheRunningVmAndProgramsTheTarget() throws Exception {
    new Drev(true, false);  // loads the library, as a Java host does
    Java2c.quit();
    try (SimulatedTarget target = new SimulatedTarget("rs232-i01")) {
      for (int round = 1; round <= 2; round++) {  // init, exit and init again
        assertEquals(1, CHost.init(), "ispInit, round " + round);
        try {
          assertEquals(1, CHost.selectDevice(HostSession.PART), CHost.lastErrorMessage());
          // The host's protocol file reaches createProtocol through Java2c's natives.
          assertEquals(1, CHost.selectCommHardware(HostSession.SERIAL_LINE), CHost.lastErrorMessage());
          assertEquals(1, CHost.openRs232Port(target.port(), 115200), CHost.lastErrorMessage());
          assertTrue(CHost.syncTarget() != 0, CHost.lastErrorMessage());
          String blink = Door.corpusDir().resolve("c8051/blink.ihx").toString();
          assertEquals(1, CHost.parseHexFile(blink), CHost.lastErrorMessage());
          assertEquals(1, CHost.selectMemory(FLASH), CHost.lastErrorMessage());
          assertEquals(1, CHost.programDevice(), CHost.lastErrorMessage());
          // Programming ends on the configuration memory: the flash again.
          assertEquals(1, CHost.selectMemory(FLASH), CHost.lastErrorMessage());
          assertEquals(1, CHost.verifyDevice(0, BLINK_LAST), CHost.lastErrorMessage());
        } finally {
          CHost.exit();
        }
      }
    }
    // The Java door's own session after the C door's.
    try (HostSession java = new HostSession()) {
      assertEquals(HostSession.PROTOCOL, java.host.getProtocol().getName());
      assertTrue(Java2c.syncTarget());
    }
  }
}
