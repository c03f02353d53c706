package com.kavro.drev.door;

import com.kavro.drev.Device;
import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;
import java.io.IOException;

/**
 * What a host application does before any operation: start the session,
 * select the part, the serial line and its protocol, open the line to a
 * simulated target and synchronise with its boot loader.
 */
final class HostSession implements AutoCloseable {
  static final String PART = "ZR4410PK";
  static final String PROTOCOL = "RS232_I01";
  static final int SERIAL_LINE = 1;

  final SimulatedTarget target;
  final Drev host;

  HostSession(int baud, int timeOutSeconds) throws IOException {
    target = new SimulatedTarget("rs232-i01", baud);
    host = new Drev(true, false);
    Java2c.init(host, false);
    host.parseXmlPartFile(PART);
    Java2c.selectCommHardware(SERIAL_LINE);
    host.parseXmlProtocolFile(PROTOCOL);
    Java2c.openRs232Port(target.port(), 115200);
    Java2c.setTimeOut(timeOutSeconds);
    Java2c.syncTarget();
  }

  HostSession() throws IOException { this(0, 2); }

  Device device() { return host.getDevice(); }

  /** Runs a command of the protocol file as a host does: its text, its reply length. */
  boolean command(String name, int timeoutMs, boolean storeResult) {
    String text = host.getProtocol().getCommand(name);
    int replyLength = host.getProtocol().getExpectedNumChars(name);
    return Java2c.execCmd(text, (byte) replyLength, timeoutMs, storeResult ? 1 : 0, 1);
  }

  /**
   * Selects the flash on the target again: programming this part ends on its
   * configuration memory, as its closing steps read and write the
   * configuration byte there.
   */
  void selectFlash() {
    if (!command("select_memory_flash", 1000, false)) {
      throw new AssertionError("select_memory_flash");
    }
  }

  @Override
  public void close() throws IOException {
    try {
      Java2c.closePort();
    } catch (UnsatisfiedLinkError alreadyClosed) {
      // the test closed it itself
    } finally {
      Java2c.quit();
      target.close();
    }
  }
}
