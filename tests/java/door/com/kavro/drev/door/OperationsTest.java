package com.kavro.drev.door;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kavro.drev.Device;
import com.kavro.drev.Java2c;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The long operations from Java, as a host application runs them against a
 * simulated target: each failure arrives as UnsatisfiedLinkError with the
 * engine's message, the failing address added where the door adds it.
 */
class OperationsTest {
  @TempDir Path work;

  /** An image of two runs with a gap between them (an 8051 compiler's output). */
  private static final String IMAGE = "c8051/table.ihx";

  @Test
  void aHostProgramsVerifiesReadsAndSavesTheFlash() throws Exception {
    try (HostSession s = new HostSession(0, 10)) {
      Device device = s.device();
      assertTrue(Java2c.parseHexFile(SimulatedTarget.corpus(IMAGE).toString()));
      int low = device.getBufferAddrMin();
      int high = device.getBufferAddrMax();
      assertEquals(0x0000, low);
      assertEquals(0xEFFF, high);
      assertTrue(Java2c.blankCheckMemory(), "a new target's flash is erased");

      assertTrue(Java2c.programDevice(low, high));
      assertEquals(high, Java2c.getCurrHiAddr(), "the highest address programmed");
      s.selectFlash();
      assertTrue(Java2c.verifyDevice(low, high));

      // The read must bring every byte back from the target.
      device.randomizeBuffer();
      Java2c.readDevice(low, high);
      assertEquals(high, Java2c.getCurrHiAddr());
      Path saved = work.resolve("saved.hex");
      Java2c.writeHexFile(low, high, saved.toString(), 0);
      assertArrayEquals(Files.readAllBytes(SimulatedTarget.corpus("c8051/table.ref.bin")), imageOf(saved));

      // A command of the protocol file that reads a value: the result is
      // taken once.
      assertTrue(s.command("select_memory_configuration", 1000, false));
      assertTrue(s.command("read_fcb", 1000, true));
      assertEquals("FF", Java2c.getResult());
      assertEquals("", Java2c.getResult());
      assertTrue(s.command("select_memory_flash", 1000, false));

      // The flash is programmed: not blank at the first byte of the image.
      UnsatisfiedLinkError notBlank = assertThrows(UnsatisfiedLinkError.class, Java2c::blankCheckMemory);
      assertEquals("Blank check fail at 0x00000", notBlank.getMessage());
      assertTrue(s.command("erase", 10000, false));
      assertTrue(Java2c.blankCheckMemory());

      assertTrue(Java2c.closePort());
    }
  }

  @Test
  void aVerifyThatMeetsADifferentByteNamesItsAddress() throws Exception {
    try (HostSession s = new HostSession()) {
      Device device = s.device();
      Java2c.parseHexFile(SimulatedTarget.corpus("c8051/blink.ihx").toString());
      Java2c.programDevice(device.getBufferAddrMin(), device.getBufferAddrMax());
      s.selectFlash();
      device.setBufferData(0x5A, device.getBufferData(0x5A) ^ 0x01);
      UnsatisfiedLinkError failed = assertThrows(
          UnsatisfiedLinkError.class, () -> Java2c.verifyDevice(device.getBufferAddrMin(), device.getBufferAddrMax()));
      assertEquals("Verify device fail at 0x0005A", failed.getMessage());
    }
  }

  @Test
  void aVerifyThatTimesOutSaysSoWithoutAnAddress() throws Exception {
    try (HostSession s = new HostSession()) {
      Device device = s.device();
      Java2c.parseHexFile(SimulatedTarget.corpus("c8051/blink.ihx").toString());
      s.target.freeze();
      UnsatisfiedLinkError failed = assertThrows(
          UnsatisfiedLinkError.class, () -> Java2c.verifyDevice(device.getBufferAddrMin(), device.getBufferAddrMax()));
      assertEquals("Timeout error.", failed.getMessage());
    }
  }

  @Test
  void aStopRequestEndsALongProgrammingRunEarly() throws Exception {
    // A line paced like a real one, so the run lasts long enough to stop.
    try (HostSession s = new HostSession(115200, 10)) {
      Device device = s.device();
      Java2c.parseHexFile(SimulatedTarget.corpus("c8051/big16.hex").toString());
      int high = device.getBufferAddrMax();
      Thread stopper = new Thread(() -> {
        // Once the run is past its first blocks, as a user's stop button would.
        try {
          while (Java2c.getCurrHiAddr() < 0x400) {
            Thread.sleep(1);
          }
          Java2c.stopCurrentOperation();
        } catch (InterruptedException interrupted) {
          Thread.currentThread().interrupt();
        }
      });
      stopper.setDaemon(true);
      stopper.start();
      assertTrue(Java2c.programDevice(device.getBufferAddrMin(), high), "a stopped run still succeeds");
      stopper.join(TimeUnit.SECONDS.toMillis(30));
      int reached = Java2c.getCurrHiAddr();
      s.selectFlash();
      assertTrue(reached >= 0x400 && reached < high, "stopped at " + Integer.toHexString(reached));

      // What was programmed verifies; the rest was never sent.
      assertTrue(Java2c.verifyDevice(0, reached));
      device.randomizeBuffer();
      Java2c.readDevice(reached + 1, reached + 0x80);
      for (int offset = reached + 1; offset <= reached + 0x80; offset++) {
        assertEquals(0xFF, device.getBufferData(offset), "offset " + Integer.toHexString(offset));
      }
    }
  }

  /** The image of an Intel HEX file from its lowest address, through srec_cat. */
  private byte[] imageOf(Path hex) throws IOException, InterruptedException {
    Path bin = work.resolve(hex.getFileName() + ".bin");
    Process p = new ProcessBuilder("srec_cat", hex.toString(), "-intel", "-o", bin.toString(), "-binary")
                    .inheritIO()
                    .start();
    assertTrue(p.waitFor(60, TimeUnit.SECONDS));
    assertEquals(0, p.exitValue());
    return Files.readAllBytes(bin);
  }
}
