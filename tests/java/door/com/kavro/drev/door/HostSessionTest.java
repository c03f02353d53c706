package com.kavro.drev.door;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;
import org.junit.jupiter.api.Test;

/**
 * A host application's session through the engine's native door, with the
 * real library and the real serial module against a simulated target: the
 * order of the calls, and a session after another.
 */
class HostSessionTest {
  @Test
  void aSessionEndsAndAnotherStarts() throws Exception {
    try (HostSession first = new HostSession()) {
      assertEquals("RS232_I01", first.host.getProtocol().getName());
    }
    // init again after quit: a fresh register, the same engine library.
    try (HostSession second = new HostSession()) {
      assertTrue(Java2c.syncTarget());
      assertTrue(second.command("select_memory_flash", 1000, false));
    }
  }

  @Test
  void theOrderOfTheCallsMatters() throws Exception {
    try (SimulatedTarget target = new SimulatedTarget("rs232-i01")) {
      Drev host = new Drev(true, false);
      Java2c.init(host, false);
      try {
        host.parseXmlPartFile(HostSession.PART);
        Java2c.selectCommHardware(HostSession.SERIAL_LINE);
        // Opening before the protocol file: its stop bits are not known yet.
        UnsatisfiedLinkError early =
            assertThrows(UnsatisfiedLinkError.class, () -> Java2c.openRs232Port(target.port(), 115200));
        assertEquals("Protocol does not exist.", early.getMessage());
        host.parseXmlProtocolFile(HostSession.PROTOCOL);
        assertTrue(Java2c.openRs232Port(target.port(), 115200));
        assertTrue(Java2c.syncTarget());
        assertTrue(Java2c.closePort());
      } finally {
        Java2c.quit();
      }
    }
  }
}
