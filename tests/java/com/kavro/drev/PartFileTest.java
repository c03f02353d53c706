package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kavro.drev.testing.RecordingDrev;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class PartFileTest {
  @TempDir Path dir;

  private static final String FLASH = "<memory index=\"0\" name=\"flash\" size=\"16\"/>";

  private static String part(String attributes, String body) {
    return "<?xml version=\"1.0\"?>\n<part name=\"P1\" protocols=\"RS232_I01\"" + attributes + ">\n" + body
        + "\n</part>\n";
  }

  private Device load(String text) {
    RecordingDrev drev = new RecordingDrev(false, false);
    drev.loadPartFile(TestFiles.write(dir.resolve("P1.xml"), text).toString());
    return drev.getDevice();
  }

  @Test
  void everyShippedPartLoadsBlankAndTheyCoverEveryProtocol() throws IOException {
    List<String> names = HostFiles.partNames();
    assertTrue(names.contains("ZR4410PK"), names.toString());
    Set<String> protocols = new TreeSet<>();
    Drev drev = new Drev(false, false);
    for (String name : names) {
      drev.parseXmlPartFile(name);
      Device device = drev.getDevice();
      assertEquals(name, device.getName());
      assertTrue(device.getBufferSize(0) > 0, name + " has no flash");
      protocols.addAll(Arrays.asList(device.getProtocolListString().split("[,\\s]+")));
    }
    Set<String> engines = Set.of("RS232_S00", "RS232_S01", "RS232_S02", "RS232_S03", "RS232_S04", "RS232_I00",
        "RS232_I01", "RS232_I02", "USB_DFU_00", "USB_DFU_01", "USB_DFU_02", "CAN_00", "CAN_01", "CAN_02");
    assertTrue(protocols.containsAll(engines),
        "missing: " + engines.stream().filter(e -> !protocols.contains(e)).collect(Collectors.toList()));
    try (Stream<Path> files = Files.list(TestFiles.shippedHome().resolve("parts"))) {
      assertEquals(names.size(), files.count(), "a shipped part file has a name that is not a part name");
    }
  }

  @Test
  void partDescribesItsMemories() {
    Device device = load("<part name=\"P1\" protocols=\"RS232_I02, USB_DFU_02\" usbPid=\"0x5A32\""
        + " baseAddress=\"0x08000000\">\n"
        + "  <!-- a comment is fine -->\n"
        + "  <memory index=\"0\" name=\"flash\" size=\"0x40000\"/>\n"
        + "  <memory index=\"1\" name=\"EEPROM\" size=\" 4096 \"/>\n"
        + "  <memory index=\"4\" name=\"extra_4\" size=\"8\"/>\n"
        + "</part>");
    assertEquals("RS232_I02, USB_DFU_02", device.getProtocolListString());
    assertEquals(0x5A32, device.getUsbPid());
    assertEquals(0x08000000L, device.getMemoryBaseAddress());
    assertEquals(0x40000, device.getBufferSize(0));
    assertEquals(4096, device.getBufferSize(1));
    assertEquals("EEPROM", device.getBufferName(1));
    assertEquals(8, device.getBufferSize(4));
    assertEquals(0, device.getBufferSize(2));
  }

  static Stream<Arguments> numbers() {
    return Stream.of(Arguments.of("baseAddress=\"0\"", 0L), Arguments.of("baseAddress=\"4096\"", 4096L),
        Arguments.of("baseAddress=\"010\"", 10L), Arguments.of("baseAddress=\"0X1f\"", 31L),
        Arguments.of("baseAddress=\"0xFFFFFFFF00000000\"", 0xFFFFFFFF00000000L), Arguments.of("", 0L));
  }

  @ParameterizedTest
  @MethodSource("numbers")
  void baseAddressIsDecimalOrHexadecimalUpTo64Bits(String attribute, long expected) {
    assertEquals(expected, load(part(" " + attribute, FLASH)).getMemoryBaseAddress());
  }

  static Stream<Arguments> brokenParts() {
    return Stream.of(Arguments.of("unclosed element", part("", "<memory index=\"0\" name=\"flash\" size=\"16\">"),
                         "malformed XML", 4),
        Arguments.of("not XML", "flash=64k\n", "malformed XML", 1),
        Arguments.of("wrong root", "<protocol name=\"P1\"/>", "root element is <protocol>", 0),
        Arguments.of("no protocols", "<part name=\"P1\">" + FLASH + "</part>", "missing attribute \"protocols\"", 0),
        Arguments.of("blank protocols", part("", FLASH).replace("RS232_I01", " "), "names no protocol", 0),
        Arguments.of("short RS232 name", part("", FLASH).replace("RS232_I01", "RS232_I1"), "must have 9", 0),
        Arguments.of("long CAN name", part("", FLASH).replace("RS232_I01", "CAN_001"), "must have 6", 0),
        Arguments.of("bad protocol name", part("", FLASH).replace("RS232_I01", "RS232_I01;"),
            "invalid protocol name \"RS232_I01;\"", 0),
        Arguments.of("USB without product id", part("", FLASH).replace("RS232_I01", "USB_DFU_00"),
            "needs the attribute \"usbPid\"", 0),
        Arguments.of("product id too large", part(" usbPid=\"0x10000\"", FLASH), "\"usbPid\" is out of range", 0),
        Arguments.of("negative base", part(" baseAddress=\"-1\"", FLASH), "\"baseAddress\" is not a number", 0),
        Arguments.of("base beyond 64 bits", part(" baseAddress=\"0x10000000000000000\"", FLASH), "not a number", 0),
        Arguments.of("misspelt attribute", part(" usbPId=\"1\"", FLASH), "unknown attribute \"usbPId\"", 0),
        Arguments.of("no memory", part("", ""), "no <memory> element", 0),
        Arguments.of("missing size", part("", "<memory index=\"0\" name=\"flash\"/>"),
            "<memory> 1: missing attribute \"size\"", 0),
        Arguments.of("size with unit", part("", "<memory index=\"0\" name=\"flash\" size=\"64k\"/>"),
            "\"size\" is not a number: \"64k\"", 0),
        Arguments.of("signed size", part("", "<memory index=\"0\" name=\"flash\" size=\"+16\"/>"), "not a number", 0),
        Arguments.of("empty memory", part("", "<memory index=\"0\" name=\"flash\" size=\"0\"/>"), "out of range", 0),
        Arguments.of(
            "memory too large", part("", "<memory index=\"0\" name=\"flash\" size=\"0x1000001\"/>"), "out of range", 0),
        Arguments.of("word at another index", part("", "<memory index=\"1\" name=\"flash\" size=\"16\"/>"),
            "memory 1 is \"eeprom\", not \"flash\"", 0),
        Arguments.of("word at an index without word", part("", "<memory index=\"4\" name=\"signature\" size=\"16\"/>"),
            "\"signature\" is memory 6, not 4", 0),
        Arguments.of("second memory declared twice",
            part("", FLASH + "\n<memory index=\"0\" name=\"FLASH\" size=\"8\"/>"),
            "<memory> 2: index 0 is declared twice", 0),
        Arguments.of(
            "other element", part("", "<mem index=\"0\" name=\"flash\" size=\"16\"/>"), "unexpected element <mem>", 0),
        Arguments.of("stray text", part("", FLASH + " 64k"), "unexpected text \"64k\"", 0));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("brokenParts")
  void brokenPartFileNamesFileLineAndFault(String description, String text, String fault, int line) {
    TestFiles.assertFileFault(() -> load(text), dir.resolve("P1.xml"), fault, line);
  }

  static Stream<Arguments> declarations() {
    return Stream.of(Arguments.of("external entity",
                         "<?xml version=\"1.0\"?>\n<!DOCTYPE part [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
                             + "<part name=\"&secret;\" protocols=\"RS232_I01\">" + FLASH + "</part>"),
        Arguments.of("external DTD",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE part SYSTEM \"http://localhost:9/part.dtd\">\n"
                + "<part name=\"P1\" protocols=\"RS232_I01\">" + FLASH + "</part>"),
        Arguments.of("entity expansion",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE part [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>\n"
                + "<part name=\"P1\" protocols=\"&b;\">" + FLASH + "</part>"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("declarations")
  void documentTypeDeclarationsAreRefused(String description, String text) {
    DrevFileException e = assertThrows(DrevFileException.class, () -> load(text));
    assertTrue(e.getMessage().contains("DOCTYPE"), e.getMessage());
    assertEquals(2, e.getLine());
    assertFalse(e.getMessage().contains("root:"), "the entity was expanded: " + e.getMessage());
  }
}
