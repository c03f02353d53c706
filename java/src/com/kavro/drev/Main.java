package com.kavro.drev;

import java.util.ArrayList;
import java.util.List;

/**
 * A small host session through the engine's native door: select a part and
 * its serial protocol, open the line, synchronise with the boot loader, and
 * optionally load an Intel HEX file into the flash image and save it again.
 *
 * <pre>
 * java -Djava.library.path=LIBDIR -cp drev.jar com.kavro.drev.Main
 *     --part NAME --port PATH [--baud N] [--load FILE.hex] [--save FILE.hex] [--debug]
 * </pre>
 */
public final class Main {
  private static final int SERIAL_LINE = 1;

  private Main() {}

  public static void main(String[] args) {
    try {
      System.exit(run(Options.parse(args)));
    } catch (IllegalArgumentException usage) {
      System.err.println("kvisp-host: " + usage.getMessage());
      System.err.println(
          "usage: Main --part NAME --port PATH [--baud N] [--load FILE] [--save FILE] [--debug]");
      System.exit(2);
    }
  }

  static int run(Options options) {
    Drev host = new Drev(true, false);
    Java2c.init(host, false);
    try {
      host.parseXmlPartFile(options.part);
      String protocol = serialProtocolOf(host.getDevice());
      Java2c.selectCommHardware(SERIAL_LINE);
      host.parseXmlProtocolFile(protocol);
      Java2c.setDebugMode(options.debug);
      Java2c.openRs232Port(options.port, options.baud);
      Java2c.syncTarget();
      System.out.println("synchronised with the " + protocol + " boot loader of " + options.part + " on "
          + options.port);
      Device device = host.getDevice();
      if (options.load != null) {
        Java2c.parseHexFile(options.load);
        System.out.printf("loaded %s: %d bytes, offsets %05X to %05X%n", options.load, host.getHexFileCodeSize(),
            device.getBufferAddrMin(), device.getBufferAddrMax());
      }
      if (options.save != null) {
        Java2c.writeHexFile(device.getBufferAddrMin(), device.getBufferAddrMax(), options.save, 0);
        System.out.println("saved " + options.save);
      }
      Java2c.closePort();
      return 0;
    } catch (UnsatisfiedLinkError | RuntimeException failure) {
      System.err.println("kvisp-host: " + failure.getMessage());
      return 1;
    } finally {
      Java2c.quit();
    }
  }

  /** The serial protocol named in the part's protocol list, as the engine picks it. */
  static String serialProtocolOf(Device device) {
    String list = device.getProtocolListString();
    int at = list.indexOf("RS232");
    if (at < 0 || at + 9 > list.length()) {
      throw new IllegalArgumentException("the part " + device.getName() + " has no serial protocol");
    }
    return list.substring(at, at + 9);
  }

  static final class Options {
    String part;
    String port;
    int baud = 115200;
    String load;
    String save;
    boolean debug;

    static Options parse(String[] args) {
      Options options = new Options();
      List<String> rest = new ArrayList<>(List.of(args));
      while (!rest.isEmpty()) {
        String flag = rest.remove(0);
        switch (flag) {
          case "--part" -> options.part = value(flag, rest);
          case "--port" -> options.port = value(flag, rest);
          case "--baud" -> options.baud = number(flag, value(flag, rest));
          case "--load" -> options.load = value(flag, rest);
          case "--save" -> options.save = value(flag, rest);
          case "--debug" -> options.debug = true;
          default -> throw new IllegalArgumentException("unknown option " + flag);
        }
      }
      if (options.part == null || options.port == null) {
        throw new IllegalArgumentException("--part and --port are required");
      }
      return options;
    }

    private static String value(String flag, List<String> rest) {
      if (rest.isEmpty()) {
        throw new IllegalArgumentException(flag + " needs a value");
      }
      return rest.remove(0);
    }

    private static int number(String flag, String text) {
      try {
        return Integer.parseInt(text);
      } catch (NumberFormatException bad) {
        throw new IllegalArgumentException(flag + " needs a number, not \"" + text + "\"");
      }
    }
  }
}
