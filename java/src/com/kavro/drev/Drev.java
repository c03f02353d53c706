package com.kavro.drev;

import java.nio.file.Path;
import java.util.List;

/**
 * The host's main object: the selected part with its memory image, the
 * selected protocol's command table, and the log. The engine calls it from
 * whatever thread it runs on, one call at a time.
 */
public class Drev {
  private final HostLog log;
  private volatile Device device;
  private volatile Protocol protocol;
  private volatile int hexFileCodeSize;

  /**
   * @param loadNativeLibrary load libKvJniIsp (from java.library.path), for a
   *     Java application that drives the engine through {@link Java2c}; an
   *     engine that starts its own virtual machine passes false
   * @param echoLog print every logged text on standard output as well
   */
  public Drev(boolean loadNativeLibrary, boolean echoLog) {
    log = new HostLog(echoLog);
    if (loadNativeLibrary) {
      System.loadLibrary("KvJniIsp");
    }
  }

  /** The selected part; IllegalStateException before any part file was read. */
  public Device getDevice() {
    Device selected = device;
    if (selected == null) {
      throw new IllegalStateException("no part is selected");
    }
    return selected;
  }

  /**
   * The selected protocol's command table, or null before any protocol file
   * was read: the engine then reports "Protocol does not exist." (code 8)
   * for whatever needed a command.
   */
  public Protocol getProtocol() { return protocol; }

  /** Reads parts/NAME.xml and selects it; on failure the earlier part stays selected. */
  public void parseXmlPartFile(String partName) {
    Device loaded = loadPart(HostFiles.partFile(partName), partName);
    setDevice(loaded);
  }

  /**
   * Reads protocols/NAME.xml, selects its table, then has the engine create the
   * protocol's engine. On a failing file the earlier table stays selected.
   */
  public void parseXmlProtocolFile(String protocolName) {
    Protocol loaded = loadProtocol(HostFiles.protocolFile(protocolName), protocolName);
    setProtocol(loaded);
    createNativeProtocol(protocolName);
  }

  /** The part's index among the sorted part names, -1 when there is no such part. */
  public int getDeviceIndex(String deviceName) { return HostFiles.partNames().indexOf(deviceName); }

  /** The names of the part files, sorted as {@link #getDeviceIndex} counts them. */
  public List<String> getPartNames() { return HostFiles.partNames(); }

  /** One text the engine logs, line ends included. */
  public void dataLog(String text) { log.write(text); }

  /** Appends the log to the log file too, or stops doing so. */
  public void useFileLogging(boolean on) { log.useFile(on); }

  public void closeLogFile() { log.closeFile(); }

  /** The recent log text (the latest megabyte at least). */
  public String getLogText() { return log.text(); }

  /** The engine reports the data bytes of the Intel HEX file it just loaded. */
  public void setHexFileCodeSize(int size) { hexFileCodeSize = size; }

  /** The data bytes of the last Intel HEX file loaded. */
  public int getHexFileCodeSize() { return hexFileCodeSize; }

  /** Creates the engine's protocol engine; hosts without the engine override it. */
  protected void createNativeProtocol(String protocolName) { Java2c.createProtocol(protocolName); }

  /** Makes the device a part file describes; hosts may return a subclass. */
  protected Device newDevice(String name, String protocolList, int usbPid, long memoryBaseAddress) {
    return new Device(name, protocolList, usbPid, memoryBaseAddress);
  }

  /** Makes an empty command table; hosts may return a subclass. */
  protected Protocol newProtocol(String name) { return new Protocol(name); }

  protected void setDevice(Device selected) { device = selected; }

  protected void setProtocol(Protocol selected) { protocol = selected; }

  /**
   * Builds the device of a part file without selecting it. With an expected
   * name, the file must declare that part.
   */
  protected Device loadPart(Path file, String expectedName) {
    PartFile part = PartFile.read(file);
    if (expectedName != null && !part.name.equals(expectedName)) {
      throw new DrevFileException(file, "declares the part \"" + part.name + "\", expected \"" + expectedName + "\"");
    }
    Device built = newDevice(part.name, part.protocols, part.usbPid, part.baseAddress);
    for (PartFile.Memory memory : part.memories) {
      built.addBuffer(memory.index(), memory.name(), memory.size());
    }
    return built;
  }

  /**
   * Builds the table of a protocol file without selecting it. With an expected
   * name, the file must declare that protocol.
   */
  protected Protocol loadProtocol(Path file, String expectedName) {
    ProtocolFile read = ProtocolFile.read(file);
    if (expectedName != null && !read.name.equals(expectedName)) {
      throw new DrevFileException(
          file, "declares the protocol \"" + read.name + "\", expected \"" + expectedName + "\"");
    }
    Protocol built = newProtocol(read.name);
    for (ProtocolFile.Command command : read.commands) {
      built.putCommand(command.name(), command.text(), command.expectedNumChars());
    }
    return built;
  }
}
