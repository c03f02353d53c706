import com.kavro.drev.Device;
import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;
import com.kavro.drev.Protocol;

/**
 * Programs an Intel HEX file into a target's flash over a serial line, then
 * verifies it: the calls a Java host makes, in the order it makes them.
 *
 * <pre>
 * javac -cp drev.jar ProgramTarget.java
 * java -cp drev.jar:. -Djava.library.path=/opt/kvisp/lib ProgramTarget ZR4410PK RS232_I01 /dev/ttyUSB0 app.hex
 * </pre>
 *
 * Every engine call that fails throws {@link UnsatisfiedLinkError} carrying
 * the engine's message ("Timeout error.", "Verify device fail at 0x000A5"):
 * that is a report from the target, not a missing library.
 */
public final class ProgramTarget {
  private static final int SERIAL_LINE = 1;

  public static void main(String[] args) throws InterruptedException {
    if (args.length != 4) {
      System.err.println("usage: ProgramTarget PART PROTOCOL PORT FILE.hex");
      System.exit(2);
    }
    String part = args[0];
    String protocol = args[1];
    String port = args[2];
    String hexFile = args[3];

    Drev host = new Drev(true, false); // true: load libKvJniIsp
    Java2c.init(host, false);
    try {
      host.parseXmlPartFile(part);                 // the part's memories
      Java2c.selectCommHardware(SERIAL_LINE);      // loads the serial driver module
      host.parseXmlProtocolFile(protocol);         // the commands; creates the engine
      Java2c.openRs232Port(port, 115200);          // needs the protocol's stop bits
      Java2c.syncTarget();
      System.out.println("synchronised with " + part + " on " + port);

      selectMemory(host, "select_memory_flash");
      Java2c.parseHexFile(hexFile);
      Device device = host.getDevice();
      int low = device.getBufferAddrMin();
      int high = device.getBufferAddrMax();

      // Programming blocks this thread; a second one shows how far it got.
      Thread progress = new Thread(() -> showProgress(low, high));
      progress.setDaemon(true);
      progress.start();
      Java2c.programDevice(low, high);
      progress.interrupt();
      progress.join();
      System.out.printf("%nprogrammed %05X to %05X%n", low, high);

      // Some parts end programming on another memory (their configuration
      // byte): select the flash again, as before any operation.
      selectMemory(host, "select_memory_flash");
      Java2c.verifyDevice(low, high);
      System.out.println("verified");
      Java2c.closePort();
    } catch (UnsatisfiedLinkError failure) {
      System.err.println("failed: " + failure.getMessage());
      System.exit(1);
    } finally {
      Java2c.quit();
    }
  }

  /** Sends a memory selection of the protocol file, with its reply length. */
  private static void selectMemory(Drev host, String command) {
    Protocol table = host.getProtocol();
    Java2c.execCmd(table.getCommand(command), (byte) table.getExpectedNumChars(command), 2000, 0, 1);
  }

  /** One line, rewritten as the highest address programmed grows. */
  private static void showProgress(int low, int high) {
    for (;;) {
      printProgress(low, high);
      try {
        Thread.sleep(100);
      } catch (InterruptedException finished) {
        printProgress(low, high); // where programming ended
        return;
      }
    }
  }

  private static void printProgress(int low, int high) {
    long done = Math.max(0, Java2c.getCurrHiAddr() - low);
    System.out.printf("\rprogramming: %3d%%", done * 100 / Math.max(1, high - low));
  }
}
