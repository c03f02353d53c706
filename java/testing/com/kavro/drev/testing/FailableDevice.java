package com.kavro.drev.testing;

import com.kavro.drev.Device;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A Device whose methods fail when a test names them (see
 * RecordingDrev.failDeviceOn), and which counts the engine's stores. It offers
 * the bulk store setBufferBlock; {@link PerByteDevice} does not.
 */
class FailableDevice extends Device {
  private final Failures failures;
  private final AtomicInteger bufferDataCalls = new AtomicInteger();
  private final AtomicInteger bufferBlockCalls = new AtomicInteger();

  FailableDevice(Failures failures, String name, String protocolList, int usbPid, long memoryBaseAddress) {
    super(name, protocolList, usbPid, memoryBaseAddress);
    this.failures = failures;
  }

  @Override
  public void addBuffer(int index, String memoryName, int size) {
    failures.check("addBuffer");
    super.addBuffer(index, memoryName, size);
  }

  @Override
  public String getName() {
    failures.check("getName");
    return super.getName();
  }

  @Override
  public String getProtocolListString() {
    failures.check("getProtocolListString");
    return super.getProtocolListString();
  }

  @Override
  public int getUsbPid() {
    failures.check("getUsbPid");
    return super.getUsbPid();
  }

  @Override
  public long getMemoryBaseAddress() {
    failures.check("getMemoryBaseAddress");
    return super.getMemoryBaseAddress();
  }

  @Override
  public String getBufferName(int index) {
    failures.check("getBufferName");
    return super.getBufferName(index);
  }

  @Override
  public int getBufferSize() {
    failures.check("getBufferSize");
    return super.getBufferSize();
  }

  @Override
  public int getBufferSize(int index) {
    failures.check("getBufferSize");
    return super.getBufferSize(index);
  }

  @Override
  public int getBufferAddrMin() {
    failures.check("getBufferAddrMin");
    return super.getBufferAddrMin();
  }

  @Override
  public int getBufferAddrMin(int index) {
    failures.check("getBufferAddrMin");
    return super.getBufferAddrMin(index);
  }

  @Override
  public int getBufferAddrMax() {
    failures.check("getBufferAddrMax");
    return super.getBufferAddrMax();
  }

  @Override
  public int getBufferAddrMax(int index) {
    failures.check("getBufferAddrMax");
    return super.getBufferAddrMax(index);
  }

  @Override
  public void setBufferAddrMin(int offset) {
    failures.check("setBufferAddrMin");
    super.setBufferAddrMin(offset);
  }

  @Override
  public void setBufferAddrMax(int offset) {
    failures.check("setBufferAddrMax");
    super.setBufferAddrMax(offset);
  }

  @Override
  public int getBufferData(int offset) {
    failures.check("getBufferData");
    return super.getBufferData(offset);
  }

  @Override
  public void setBufferData(int offset, int value) {
    bufferDataCalls.incrementAndGet();
    failures.check("setBufferData");
    super.setBufferData(offset, value);
  }

  @Override
  public void setBufferBlock(int offset, byte[] data, int from, int count) {
    bufferBlockCalls.incrementAndGet();
    failures.check("setBufferBlock");
    super.setBufferBlock(offset, data, from, count);
  }

  /** setBufferData calls so far, failed ones included. */
  public int bufferDataCalls() { return bufferDataCalls.get(); }

  /** setBufferBlock calls so far, failed ones included. */
  public int bufferBlockCalls() { return bufferBlockCalls.get(); }

  @Override
  public void randomizeBuffer() {
    failures.check("randomizeBuffer");
    super.randomizeBuffer();
  }

  @Override
  public void setCurrentBuffer(int index) {
    failures.check("setCurrentBuffer");
    super.setCurrentBuffer(index);
  }

  @Override
  public void setCurrentBuffer(String memoryWord) {
    failures.check("setCurrentBuffer");
    super.setCurrentBuffer(memoryWord);
  }

  @Override
  public int getCurrentBufferIdx() {
    failures.check("getCurrentBufferIdx");
    return super.getCurrentBufferIdx();
  }

  @Override
  public void setNativeBufferIntArray() {
    failures.check("setNativeBufferIntArray");
    super.setNativeBufferIntArray();
  }
}
