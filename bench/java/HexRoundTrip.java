import com.kavro.drev.Device;
import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;

/**
 * Reads an Intel HEX file into the selected part's flash and writes the loaded
 * range out again, through the engine's JNI door, as a Java host does.
 *
 * <p>Usage: HexRoundTrip PART IN.hex OUT.hex (the engine from
 * java.library.path, the part from kvisp.home).
 */
public final class HexRoundTrip {
  private HexRoundTrip() {}

  public static void main(String[] args) {
    if (args.length != 3) {
      System.err.println("usage: HexRoundTrip PART IN.hex OUT.hex");
      System.exit(2);
    }
    Drev drev = new Drev(true, false);
    Java2c.init(drev, false);
    drev.parseXmlPartFile(args[0]);
    Java2c.parseHexFile(args[1]);
    Device device = drev.getDevice();
    Java2c.writeHexFile(device.getBufferAddrMin(), device.getBufferAddrMax(), args[2], 0);
    Java2c.quit();
  }
}
