package com.kavro.drev;

import java.util.Arrays;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.ThreadLocalRandom;

/**
 * The selected part and its memory image: one buffer per memory, one int per
 * byte holding 0 to 255, element i standing for address base + i.
 *
 * <p>A new buffer is blank (every element 0xFF). Its lowest and highest loaded
 * offsets start as 0 and size - 1, so a buffer that no file has loaded yet
 * covers all of itself; the file loaders narrow them.
 *
 * <p>The current buffer starts as index 0. An index the part does not describe
 * selects an empty buffer of size 0: the engine selects memories by number and
 * must find a buffer, and any access to that buffer's elements fails with
 * {@link ArrayIndexOutOfBoundsException}.
 */
public class Device {
  /** One memory of the part. The array is never replaced: the engine may hold it. */
  private static final class Buffer {
    final String name;
    final int[] data;
    int addrMin;
    int addrMax;

    Buffer(String name, int size) {
      this.name = name;
      this.data = new int[size];
      Arrays.fill(data, 0xFF);
      this.addrMin = 0;
      this.addrMax = size - 1;
    }
  }

  private final String name;
  private final String protocolList;
  private final int usbPid;
  private final long memoryBaseAddress;
  private final Map<Integer, Buffer> buffers = new TreeMap<>();
  private int currentIdx;
  private Buffer current;

  /**
   * A part without memories yet ({@link #addBuffer} adds them).
   *
   * @param protocolList the part's protocols, e.g. "RS232_I01, CAN_00"
   * @param memoryBaseAddress the address of offset 0 in every buffer
   */
  public Device(String name, String protocolList, int usbPid, long memoryBaseAddress) {
    this.name = name;
    this.protocolList = protocolList;
    this.usbPid = usbPid;
    this.memoryBaseAddress = memoryBaseAddress;
    this.currentIdx = 0;
    this.current = emptyBuffer();
  }

  /** Adds a blank buffer; a buffer already at that index is an error. */
  public void addBuffer(int index, String memoryName, int size) {
    if (size < 0) {
      throw new IllegalArgumentException("buffer " + index + ": negative size " + size);
    }
    if (buffers.containsKey(index)) {
      throw new IllegalArgumentException("buffer " + index + " already exists");
    }
    Buffer buffer = new Buffer(memoryName, size);
    buffers.put(index, buffer);
    if (index == currentIdx) {
      current = buffer;
    }
  }

  public String getName() { return name; }

  public String getProtocolListString() { return protocolList; }

  public int getUsbPid() { return usbPid; }

  public long getMemoryBaseAddress() { return memoryBaseAddress; }

  /** The memory name of buffer n, or null when the part has no such buffer. */
  public String getBufferName(int index) {
    Buffer buffer = buffers.get(index);
    return buffer == null ? null : buffer.name;
  }

  /** The current buffer's size in bytes; the forms with an index read buffer n (0 when absent). */
  public int getBufferSize() { return current.data.length; }

  public int getBufferSize(int index) {
    Buffer buffer = buffers.get(index);
    return buffer == null ? 0 : buffer.data.length;
  }

  /** The lowest offset a file loaded into the current buffer. */
  public int getBufferAddrMin() { return current.addrMin; }

  public int getBufferAddrMin(int index) {
    Buffer buffer = buffers.get(index);
    return buffer == null ? 0 : buffer.addrMin;
  }

  /** The highest offset a file loaded into the current buffer. */
  public int getBufferAddrMax() { return current.addrMax; }

  public int getBufferAddrMax(int index) {
    Buffer buffer = buffers.get(index);
    return buffer == null ? -1 : buffer.addrMax;
  }

  public void setBufferAddrMin(int offset) { current.addrMin = offset; }

  public void setBufferAddrMax(int offset) { current.addrMax = offset; }

  /** The byte value, 0 to 255, at an offset of the current buffer. */
  public int getBufferData(int offset) { return current.data[offset]; }

  public void setBufferData(int offset, int value) { current.data[offset] = value; }

  /**
   * Stores a run of bytes: means exactly {@code setBufferData(offset + i,
   * data[from + i] & 0xFF)} for i from 0 to count - 1, in that order, so an
   * offset outside the buffer throws after the bytes before it are stored.
   *
   * <p>The engine calls it instead of one setBufferData per byte (loading a
   * file, storing a read, filling a range) when the host's class offers it:
   * when the class that declares it is the one that declares setBufferData,
   * or a subclass of that one. A host that overrides setBufferData alone (to
   * see each byte) therefore keeps getting one call per byte; a host that
   * overrides this method must keep its meaning.
   */
  public void setBufferBlock(int offset, byte[] data, int from, int count) {
    int[] buffer = current.data;
    for (int i = 0; i < count; i++) {
      buffer[offset + i] = data[from + i] & 0xFF;
    }
  }

  /** Fills the current buffer with random byte values. */
  public void randomizeBuffer() {
    int[] data = current.data;
    ThreadLocalRandom random = ThreadLocalRandom.current();
    for (int i = 0; i < data.length; i++) {
      data[i] = random.nextInt(256);
    }
  }

  /** Selects buffer n (0 flash, 1 EEPROM, ...) for every later buffer call and engine operation. */
  public void setCurrentBuffer(int index) {
    currentIdx = index;
    Buffer buffer = buffers.get(index);
    current = buffer != null ? buffer : emptyBuffer();
  }

  /** Selects a buffer by memory word ("flash", "EEPROM", ...). */
  public void setCurrentBuffer(String memoryWord) { setCurrentBuffer(MemoryWords.indexOf(memoryWord)); }

  public int getCurrentBufferIdx() { return currentIdx; }

  /** Hands the current buffer's array to the engine. */
  public void setNativeBufferIntArray() { passNativeBuffer(current.data); }

  /** The hand-over itself; hosts without the engine override it. */
  protected void passNativeBuffer(int[] array) { Java2c.setNativeBuffer(array); }

  private static Buffer emptyBuffer() { return new Buffer(null, 0); }
}
