package com.kavro.drev.testing;

import com.kavro.drev.Device;
import com.kavro.drev.Drev;
import com.kavro.drev.HostFiles;
import com.kavro.drev.Protocol;
import java.nio.file.Paths;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A host for tests: a real Drev that also records what the engine asks of it
 * and can be told to fail.
 *
 * <ul>
 *   <li>{@link #log()} is every text given to dataLog, unbounded, until
 *       {@link #clearLog()}; {@link #closeLogFileCalls()} counts closeLogFile;
 *       {@link #lastFileLogging()} is useFileLogging's last flag. Calls are
 *       recorded even when they are told to fail.
 *   <li>{@link #failOn} makes a Drev method that the engine calls throw a
 *       RuntimeException; {@link #failDeviceOn} and {@link #failProtocolOn} do
 *       the same for the methods of the devices and tables this host makes
 *       (loaded from files or by {@link #newDevice}); {@link #clearFailures}
 *       undoes all three.
 *   <li>Its devices call setBufferData once per byte of a file load until
 *       {@link #offerBufferBlocks} makes the next ones offer the bulk store.
 *   <li>Parts and tables can be loaded from any path and edited in place.
 *       Loading a table here never calls the native createProtocol; only
 *       parseXmlProtocolFile does.
 * </ul>
 */
public class RecordingDrev extends Drev {
  private final Failures drevFailures = new Failures(Drev.class, RecordingDrev.class);
  private final Failures deviceFailures = new Failures(Device.class, FailableDevice.class);
  private final Failures protocolFailures = new Failures(Protocol.class, FailableProtocol.class);
  private final StringBuilder recorded = new StringBuilder();
  private final AtomicInteger closeLogFileCalls = new AtomicInteger();
  private volatile int lastFileLogging = -1;
  private volatile boolean offerBufferBlocks;

  public RecordingDrev(boolean loadNativeLibrary, boolean echoLog) { super(loadNativeLibrary, echoLog); }

  // What was recorded.

  public String log() {
    synchronized (recorded) { return recorded.toString(); }
  }

  public void clearLog() {
    synchronized (recorded) { recorded.setLength(0); }
  }

  public int closeLogFileCalls() { return closeLogFileCalls.get(); }

  /** 1 or 0 for useFileLogging's last flag; -1 before the first call. */
  public int lastFileLogging() { return lastFileLogging; }

  // Failures.

  /** Makes a Drev method throw; the name must be one the engine calls. */
  public void failOn(String methodName) { drevFailures.add(methodName); }

  /** Makes a Device method throw, every overload of it. */
  public void failDeviceOn(String methodName) { deviceFailures.add(methodName); }

  /** Makes a Protocol method throw. */
  public void failProtocolOn(String methodName) { protocolFailures.add(methodName); }

  public void clearFailures() {
    drevFailures.clear();
    deviceFailures.clear();
    protocolFailures.clear();
  }

  // Parts and tables for a test.

  /** Loads and selects a part file from any path; its name need not match the file's. */
  public void loadPartFile(String path) { setDevice(loadPart(Paths.get(path), null)); }

  /** Loads and selects a protocol file from any path, without createProtocol. */
  public void loadProtocolFile(String path) { setProtocol(loadProtocol(Paths.get(path), null)); }

  /** Selects a shipped protocol file (protocols/NAME.xml), without createProtocol. */
  public void loadProtocolTable(String name) { setProtocol(loadProtocol(HostFiles.protocolFile(name), name)); }

  /** Edits the selected table; with none selected, starts an empty one named "TEST". */
  public void putCommand(String name, String text, int expectedNumChars) {
    currentOrNewProtocol().putCommand(name, text, expectedNumChars);
  }

  public void removeCommand(String name) { currentOrNewProtocol().removeCommand(name); }

  /**
   * Whether the devices made from now on offer the bulk store setBufferBlock.
   * They do not until a test asks: each byte is then one setBufferData.
   */
  public void offerBufferBlocks(boolean offer) { offerBufferBlocks = offer; }

  /**
   * A device whose methods obey failDeviceOn and that counts the engine's
   * stores (bufferDataCalls, bufferBlockCalls); add buffers, then select it
   * with setDevice.
   */
  @Override
  public Device newDevice(String name, String protocolList, int usbPid, long memoryBaseAddress) {
    return offerBufferBlocks ? new FailableDevice(deviceFailures, name, protocolList, usbPid, memoryBaseAddress)
                             : new PerByteDevice(deviceFailures, name, protocolList, usbPid, memoryBaseAddress);
  }

  @Override
  public Protocol newProtocol(String name) {
    return new FailableProtocol(protocolFailures, name);
  }

  @Override
  public void setDevice(Device selected) {
    super.setDevice(selected);
  }

  @Override
  public void setProtocol(Protocol selected) {
    super.setProtocol(selected);
  }

  // The Drev methods the engine calls, each able to fail.

  @Override
  public Device getDevice() {
    drevFailures.check("getDevice");
    return super.getDevice();
  }

  @Override
  public Protocol getProtocol() {
    drevFailures.check("getProtocol");
    return super.getProtocol();
  }

  @Override
  public void parseXmlPartFile(String partName) {
    drevFailures.check("parseXmlPartFile");
    super.parseXmlPartFile(partName);
  }

  @Override
  public void parseXmlProtocolFile(String protocolName) {
    drevFailures.check("parseXmlProtocolFile");
    super.parseXmlProtocolFile(protocolName);
  }

  @Override
  public int getDeviceIndex(String deviceName) {
    drevFailures.check("getDeviceIndex");
    return super.getDeviceIndex(deviceName);
  }

  @Override
  public void dataLog(String text) {
    synchronized (recorded) { recorded.append(text); }
    drevFailures.check("dataLog");
    super.dataLog(text);
  }

  @Override
  public void useFileLogging(boolean on) {
    lastFileLogging = on ? 1 : 0;
    drevFailures.check("useFileLogging");
    super.useFileLogging(on);
  }

  @Override
  public void closeLogFile() {
    closeLogFileCalls.incrementAndGet();
    drevFailures.check("closeLogFile");
    super.closeLogFile();
  }

  @Override
  public void setHexFileCodeSize(int size) {
    drevFailures.check("setHexFileCodeSize");
    super.setHexFileCodeSize(size);
  }

  private Protocol currentOrNewProtocol() {
    Protocol table = super.getProtocol();
    if (table == null) {
      table = newProtocol("TEST");
      setProtocol(table);
    }
    return table;
  }
}
