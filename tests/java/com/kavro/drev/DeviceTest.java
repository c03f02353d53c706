package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class DeviceTest {
  /** A device whose hand-over to the engine is caught here. */
  static final class HandOverDevice extends Device {
    int[] handedOver;

    HandOverDevice() {
      super("T", "RS232_I01", 0, 0);
      addBuffer(0, "flash", 64);
      addBuffer(1, "eeprom", 16);
    }

    @Override
    protected void passNativeBuffer(int[] array) {
      handedOver = array;
    }
  }

  private final HandOverDevice device = new HandOverDevice();

  @Test
  void buffersStartBlankCoveringThemselvesOnBufferZero() {
    assertEquals(0, device.getCurrentBufferIdx());
    for (int index : new int[] {0, 1}) {
      int size = device.getBufferSize(index);
      assertEquals(0, device.getBufferAddrMin(index));
      assertEquals(size - 1, device.getBufferAddrMax(index));
      device.setCurrentBuffer(index);
      for (int offset = 0; offset < size; offset++) {
        assertEquals(0xFF, device.getBufferData(offset));
      }
    }
  }

  @Test
  void rangeAndDataBelongToTheirOwnBuffer() {
    device.setBufferAddrMin(5);
    device.setBufferAddrMax(9);
    device.setBufferData(63, 0x1FF);
    device.setCurrentBuffer(1);
    assertEquals(0, device.getBufferAddrMin());
    assertEquals(15, device.getBufferAddrMax());
    device.setCurrentBuffer("flash");
    assertEquals(5, device.getBufferAddrMin());
    assertEquals(9, device.getBufferAddrMax(0));
    assertEquals(0x1FF, device.getBufferData(63), "values are stored as given");
  }

  @ParameterizedTest
  @ValueSource(ints = {64, -1, Integer.MAX_VALUE})
  void offsetsOutsideTheBufferThrow(int offset) {
    assertThrows(ArrayIndexOutOfBoundsException.class, () -> device.getBufferData(offset));
    assertThrows(ArrayIndexOutOfBoundsException.class, () -> device.setBufferData(offset, 0));
  }

  @ParameterizedTest
  @ValueSource(ints = {2, 5, 21, -1, 1000})
  void anIndexThePartLacksSelectsAnEmptyBuffer(int index) {
    device.setCurrentBuffer(index);
    assertEquals(index, device.getCurrentBufferIdx());
    assertEquals(0, device.getBufferSize());
    assertEquals(0, device.getBufferSize(index));
    assertEquals(-1, device.getBufferAddrMax());
    device.setBufferAddrMin(3);
    assertEquals(3, device.getBufferAddrMin(), "the empty buffer keeps its range while selected");
    assertThrows(ArrayIndexOutOfBoundsException.class, () -> device.getBufferData(0));
    device.randomizeBuffer();
    device.setNativeBufferIntArray();
    assertEquals(0, device.handedOver.length);
    device.setCurrentBuffer(0);
    assertEquals(64, device.getBufferSize());
  }

  @Test
  void theEngineGetsTheCurrentBuffersOwnArray() {
    device.setCurrentBuffer(1);
    device.setNativeBufferIntArray();
    int[] first = device.handedOver;
    first[3] = 0x42;
    assertEquals(0x42, device.getBufferData(3));
    device.setNativeBufferIntArray();
    assertSame(first, device.handedOver, "the array must stay the same memory across hand-overs");
    device.setCurrentBuffer(0);
    device.setNativeBufferIntArray();
    assertEquals(64, device.handedOver.length);
  }

  @Test
  void randomizeFillsOnlyTheCurrentBufferWithBytes() {
    device.setCurrentBuffer(1);
    device.randomizeBuffer();
    device.setNativeBufferIntArray();
    int[] eeprom = device.handedOver.clone();
    assertTrue(Arrays.stream(eeprom).allMatch(v -> v >= 0 && v <= 255), Arrays.toString(eeprom));
    assertTrue(Arrays.stream(eeprom).anyMatch(v -> v != 0xFF), "16 random bytes all 0xFF");
    device.setCurrentBuffer(0);
    device.setNativeBufferIntArray();
    int[] blank = new int[64];
    Arrays.fill(blank, 0xFF);
    assertArrayEquals(blank, device.handedOver);
  }

  /** The bulk store means one setBufferData per byte, a failing one included. */
  @ParameterizedTest
  @ValueSource(ints = {0, 10, 60, 63})
  void aBlockStoresWhatTheSameSetBufferDataCallsStore(int offset) {
    byte[] data = {0, 1, (byte) 0x7F, (byte) 0x80, (byte) 0xFF, 0x12};
    HandOverDevice perByte = new HandOverDevice();
    RuntimeException perByteFailure = null;
    try {
      for (int i = 0; i < 4; i++) {
        perByte.setBufferData(offset + i, data[1 + i] & 0xFF);
      }
    } catch (ArrayIndexOutOfBoundsException e) {
      perByteFailure = e;
    }
    RuntimeException blockFailure = null;
    try {
      device.setBufferBlock(offset, data, 1, 4);
    } catch (ArrayIndexOutOfBoundsException e) {
      blockFailure = e;
    }
    assertEquals(perByteFailure == null, blockFailure == null);
    perByte.setNativeBufferIntArray();
    device.setNativeBufferIntArray();
    assertArrayEquals(perByte.handedOver, device.handedOver);
  }

  @Test
  void aBufferAddedAtTheCurrentIndexBecomesCurrent() {
    Device built = new Device("T", "CAN_00", 0, 0);
    assertEquals(0, built.getBufferSize());
    built.addBuffer(0, "flash", 8);
    assertEquals(8, built.getBufferSize());
    assertThrows(IllegalArgumentException.class, () -> built.addBuffer(0, "flash", 8));
  }

  static Stream<Arguments> memoryWords() {
    return Stream.of(Arguments.of("flash", 0), Arguments.of("FLASH", 0), Arguments.of("eeprom", 1),
        Arguments.of("custom", 2), Arguments.of("bootloader", 3), Arguments.of("signature", 6),
        Arguments.of("security", 7), Arguments.of("configuration", 8), Arguments.of("user", 11),
        Arguments.of("int_ram", 20), Arguments.of("ext_mem_cs0", 21), Arguments.of("Ext_Mem_CS3", 24),
        Arguments.of("ext_mem_cs7", 28));
  }

  @ParameterizedTest
  @MethodSource("memoryWords")
  void memoryWordsSelectTheirIndex(String word, int index) {
    device.setCurrentBuffer(word);
    assertEquals(index, device.getCurrentBufferIdx());
  }

  @ParameterizedTest
  @ValueSource(strings = {"ram", "ext_mem_cs8", "flash ", ""})
  void anUnknownMemoryWordIsNamedAndChangesNothing(String word) {
    device.setCurrentBuffer(1);
    IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> device.setCurrentBuffer(word));
    assertTrue(e.getMessage().contains("\"" + word + "\""), e.getMessage());
    assertEquals(1, device.getCurrentBufferIdx());
  }
}
