import com.kavro.drev.Device;
import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;

/**
 * Reads an Intel HEX file (or, for a name ending in ".elf", an ELF file) into
 * the selected part's flash and writes the loaded range out as Intel HEX,
 * through the engine's JNI door, as a Java host does.
 *
 * <p>Usage: HexRoundTrip [--host plain|bulk|per-byte] PART IN OUT.hex (the
 * engine from java.library.path, the part from kvisp.home). The plain host is
 * drev.jar's own. The other two count the engine's stores and print
 * "stores: setBufferData N, setBufferBlock M" after the load: "bulk" offers
 * the bulk store, "per-byte" overrides setBufferData alone and so offers only
 * the one call per byte.
 */
public final class HexRoundTrip {
  private HexRoundTrip() {}

  /** Counts both stores; offers the bulk store (it declares both). */
  static class CountingDevice extends Device {
    long dataCalls;
    long blockCalls;

    CountingDevice(String name, String protocolList, int usbPid, long memoryBaseAddress) {
      super(name, protocolList, usbPid, memoryBaseAddress);
    }

    @Override
    public void setBufferData(int offset, int value) {
      dataCalls++;
      super.setBufferData(offset, value);
    }

    @Override
    public void setBufferBlock(int offset, byte[] data, int from, int count) {
      blockCalls++;
      super.setBufferBlock(offset, data, from, count);
    }
  }

  /** A host that wants to see every byte: it overrides setBufferData alone. */
  static final class PerByteDevice extends CountingDevice {
    PerByteDevice(String name, String protocolList, int usbPid, long memoryBaseAddress) {
      super(name, protocolList, usbPid, memoryBaseAddress);
    }

    @Override
    public void setBufferData(int offset, int value) {
      super.setBufferData(offset, value);
    }
  }

  static final class CountingDrev extends Drev {
    private final boolean perByte;

    CountingDrev(boolean perByte) {
      super(true, false);
      this.perByte = perByte;
    }

    @Override
    protected Device newDevice(String name, String protocolList, int usbPid, long memoryBaseAddress) {
      return perByte ? new PerByteDevice(name, protocolList, usbPid, memoryBaseAddress)
                     : new CountingDevice(name, protocolList, usbPid, memoryBaseAddress);
    }
  }

  public static void main(String[] args) {
    String host = "plain";
    int first = 0;
    if (args.length == 5 && args[0].equals("--host")) {
      host = args[1];
      first = 2;
    }
    if (args.length - first != 3 || !(host.equals("plain") || host.equals("bulk") || host.equals("per-byte"))) {
      System.err.println("usage: HexRoundTrip [--host plain|bulk|per-byte] PART IN OUT.hex");
      System.exit(2);
    }
    String part = args[first];
    String in = args[first + 1];
    String out = args[first + 2];
    Drev drev = host.equals("plain") ? new Drev(true, false) : new CountingDrev(host.equals("per-byte"));
    Java2c.init(drev, false);
    drev.parseXmlPartFile(part);
    if (in.endsWith(".elf")) {
      Java2c.parseElfFile(in);
    } else {
      Java2c.parseHexFile(in);
    }
    Device device = drev.getDevice();
    if (device instanceof CountingDevice) {
      CountingDevice counted = (CountingDevice) device;
      System.out.println("stores: setBufferData " + counted.dataCalls + ", setBufferBlock " + counted.blockCalls);
    }
    Java2c.writeHexFile(device.getBufferAddrMin(), device.getBufferAddrMax(), out, 0);
    Java2c.quit();
  }
}
