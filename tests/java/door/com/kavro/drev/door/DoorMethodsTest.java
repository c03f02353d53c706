package com.kavro.drev.door;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;
import org.junit.jupiter.api.Test;

/** The door's methods that a programming session does not need, and a native the library lacks. */
class DoorMethodsTest {
  @Test
  void aClassDeclaringANativeTheLibraryLacksFailsAtTheCallOnly() {
    new Drev(true, false);
    assertEquals(1, Unbound.loaded(), "the class loads");
    UnsatisfiedLinkError missing = assertThrows(UnsatisfiedLinkError.class, () -> Unbound.notInTheLibrary(1));
    assertTrue(missing.getMessage().contains("notInTheLibrary"), missing.getMessage());
  }

  @Test
  void theSerialLineAnswersTheOtherDoorsMethods() throws Exception {
    try (HostSession s = new HostSession()) {
      assertFalse(Java2c.setTimeOut(9), "below ten seconds is refused");
      assertTrue(Java2c.setTimeOut(3600));
      assertTrue(Java2c.setAutoIsp(true, false), "a pseudo-terminal has no modem lines: reported done all the same");

      // The USB and CAN methods on a serial line.
      UnsatisfiedLinkError usb = assertThrows(UnsatisfiedLinkError.class, () -> Java2c.openUsbPort(0x03EB, 0x2FF4));
      assertEquals("Could not open USB device.", usb.getMessage());
      UnsatisfiedLinkError can = assertThrows(UnsatisfiedLinkError.class, () -> Java2c.initCan(1, 2, 3));
      assertEquals("Cannot open port.", can.getMessage());
      assertFalse(Java2c.updateCanCmds(5), "reported through the result alone");
      // A serial boot loader has no CAN node: the register's code is raised.
      assertThrows(UnsatisfiedLinkError.class, () -> Java2c.selectCanNode(3));

      // A null command is the protocol file's fault.
      UnsatisfiedLinkError none = assertThrows(UnsatisfiedLinkError.class,
          () -> Java2c.execCmd(s.host.getProtocol().getCommand("no_such_entry"), (byte) 0, 1000, 0, 1));
      assertEquals("Null command passed to Java2c_execCmd. \nThe XML file is probably wrong.", none.getMessage());
      assertNull(s.host.getProtocol().getCommand("no_such_entry"));

      // The image of a file, then the target's own: the application starts.
      Java2c.setNativeBuffer(new int[16]);
      s.device().setNativeBufferIntArray();
      assertTrue(Java2c.startApplication(s.host.getProtocol().getCommand("startAppliWithReset")));
    }
  }

  @Test
  void debugModeLogsTheFramesToTheHost() throws Exception {
    try (SimulatedTarget target = new SimulatedTarget("rs232-i01")) {
      Drev host = new Drev(true, false);
      Java2c.init(host, true);
      try {
        host.parseXmlPartFile(HostSession.PART);
        Java2c.selectCommHardware(HostSession.SERIAL_LINE);
        host.parseXmlProtocolFile(HostSession.PROTOCOL);
        Java2c.setDebugMode(true);
        Java2c.openRs232Port(target.port(), 115200);
        Java2c.syncTarget();
        String log = host.getLogText();
        assertTrue(log.startsWith("Running Drev on "), log);
        assertTrue(log.contains(" >> U"), log);
        Java2c.setDebugMode(false);
        Java2c.closePort();
      } finally {
        Java2c.quit();
      }
    }
  }

  @Test
  void anElfFileLoadsThroughTheDoor() throws Exception {
    try (HostSession s = new HostSession()) {
      s.host.parseXmlPartFile("ZR4418BT");
      assertTrue(Java2c.parseElfFile(SimulatedTarget.corpus("risc8/blink_a.elf").toString()));
      assertEquals(0x0199, s.device().getBufferAddrMax());
    }
  }
}
