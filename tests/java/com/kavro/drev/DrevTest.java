package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.function.BiConsumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class DrevTest {
  @TempDir Path home;

  private final TestFiles.OfflineDrev drev = new TestFiles.OfflineDrev();

  private static final String PART = "<part name=\"%s\" protocols=\"RS232_I01\">"
      + "<memory index=\"0\" name=\"flash\" size=\"16\"/></part>";
  private static final String TABLE = "<protocol name=\"%s\"><command name=\"sync\" text=\"U\"/></protocol>";

  @Test
  void nothingIsSelectedAtFirst() {
    assertThrows(IllegalStateException.class, drev::getDevice);
    assertNull(drev.getProtocol());
  }

  @Test
  void aProtocolFileIsSelectedBeforeTheEngineIsCreatedWithItsName() {
    drev.parseXmlProtocolFile("RS232_I01");
    assertEquals(List.of("RS232_I01"), drev.createdProtocols);
    assertEquals("RS232_I01", drev.tableNameWhenCreated);
  }

  @Test
  void aFailingFileKeepsTheEarlierSelectionAndCreatesNoEngine() {
    TestFiles.write(home.resolve("parts/P1.xml"), String.format(PART, "P1"));
    TestFiles.write(home.resolve("parts/BAD.xml"), "<part");
    TestFiles.write(home.resolve("protocols/T1.xml"), String.format(TABLE, "T1"));
    TestFiles.write(home.resolve("protocols/BAD.xml"), String.format(TABLE, "BAD").replace("text", "txt"));
    TestFiles.withHome(home, () -> {
      drev.parseXmlPartFile("P1");
      drev.parseXmlProtocolFile("T1");
      Device device = drev.getDevice();
      Protocol table = drev.getProtocol();
      assertThrows(DrevFileException.class, () -> drev.parseXmlPartFile("BAD"));
      assertThrows(DrevFileException.class, () -> drev.parseXmlPartFile("MISSING"));
      assertThrows(DrevFileException.class, () -> drev.parseXmlProtocolFile("BAD"));
      assertSame(device, drev.getDevice());
      assertSame(table, drev.getProtocol());
      assertEquals(List.of("T1"), drev.createdProtocols);
    });
  }

  // One parser reads every file: a file that fails leaves it as it was for the next.
  @Test
  void aFailedFileLeavesTheParserAsItWas() {
    TestFiles.write(home.resolve("parts/P1.xml"), String.format(PART, "P1"));
    TestFiles.write(home.resolve("parts/BAD.xml"), "<part name=\"BAD\">\n<memory");
    TestFiles.write(home.resolve("parts/DTD.xml"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE part [<!ENTITY e \"x\">]>\n" + String.format(PART, "DTD"));
    TestFiles.withHome(home, () -> {
      for (int round = 0; round < 2; round++) {
        TestFiles.assertFileFault(() -> drev.parseXmlPartFile("BAD"), home.resolve("parts/BAD.xml"), "malformed XML", 2);
        assertThrows(DrevFileException.class, () -> drev.parseXmlPartFile("DTD"));
        drev.parseXmlPartFile("P1");
        assertEquals("P1", drev.getDevice().getName());
      }
    });
  }

  @Test
  void aMissingFileIsNamedWithItsPath() {
    DrevFileException e = assertThrows(DrevFileException.class, () -> drev.parseXmlPartFile("ZR0000XX"));
    assertTrue(e.getMessage().contains("parts/ZR0000XX.xml: no such file"), e.getMessage());
    e = assertThrows(DrevFileException.class, () -> drev.parseXmlProtocolFile("RS232_S00X"));
    assertTrue(e.getMessage().contains("protocols/RS232_S00X.xml: no such file"), e.getMessage());
  }

  @Test
  void aFileMustDeclareTheNameItIsFoundBy() {
    TestFiles.write(home.resolve("parts/P1.xml"), String.format(PART, "P2"));
    TestFiles.write(home.resolve("protocols/T1.xml"), String.format(TABLE, "T2"));
    TestFiles.withHome(home, () -> {
      DrevFileException e = assertThrows(DrevFileException.class, () -> drev.parseXmlPartFile("P1"));
      assertTrue(e.getMessage().contains("declares the part \"P2\", expected \"P1\""), e.getMessage());
      e = assertThrows(DrevFileException.class, () -> drev.parseXmlProtocolFile("T1"));
      assertTrue(e.getMessage().contains("declares the protocol \"T2\""), e.getMessage());
    });
    assertTrue(drev.createdProtocols.isEmpty());
  }

  static Stream<Arguments> badNames() {
    BiConsumer<Drev, String> part = Drev::parseXmlPartFile;
    BiConsumer<Drev, String> protocol = Drev::parseXmlProtocolFile;
    return Stream
        .of("../parts/ZR4410PK", "/etc/passwd", "a/b", "..\\x", ".hidden", ".", "..", "", "ZR 4410", "ZR4410PK\u0000",
            "ZR4410PK\n", "caf\u00e9", null)
        .flatMap(name -> Stream.of(Arguments.of("part", part, name), Arguments.of("protocol", protocol, name)));
  }

  @ParameterizedTest(name = "{0} \"{2}\"")
  @MethodSource("badNames")
  void aBadNameIsRefusedBeforeAnyFileIsOpened(String kind, BiConsumer<Drev, String> parse, String name) {
    IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> parse.accept(drev, name));
    assertTrue(e.getMessage().contains("invalid " + kind + " name \"" + name + "\""), e.getMessage());
    assertTrue(drev.createdProtocols.isEmpty());
  }

  @Test
  void deviceIndexCountsTheSortedPartNames() throws Exception {
    List<String> shipped = drev.getPartNames();
    assertEquals(shipped.stream().sorted().toList(), shipped);
    assertEquals(shipped.indexOf("ZR4410PK"), drev.getDeviceIndex("ZR4410PK"));
    assertTrue(drev.getDeviceIndex("ZR4410PK") >= 0);

    for (String file : new String[] {"b.xml", "B.xml", "a.xml", "c.txt", ".hidden.xml", "a b.xml"}) {
      TestFiles.write(home.resolve("parts").resolve(file), "<part/>");
    }
    Files.createDirectories(home.resolve("parts/dir.xml"));
    TestFiles.withHome(home, () -> {
      assertEquals(List.of("B", "a", "b"), drev.getPartNames());
      assertEquals(0, drev.getDeviceIndex("B"));
      assertEquals(2, drev.getDeviceIndex("b"));
      for (String absent : new String[] {"c", "dir", ".hidden", "a b", "ZR4410PK", "", null}) {
        assertEquals(-1, drev.getDeviceIndex(absent), String.valueOf(absent));
      }
    });
  }

  @Test
  void withoutAPartsDirectoryTheIndexFails() {
    TestFiles.withHome(home, () -> {
      DrevFileException e = assertThrows(DrevFileException.class, () -> drev.getDeviceIndex("ZR4410PK"));
      assertTrue(e.getMessage().startsWith(home.resolve("parts").toString()), e.getMessage());
    });
  }

  @Test
  void withoutPropertyOrVariableTheHomeIsAboveTheJarsDirectory() {
    // The test runs with KVISP_HOME unset and drev.jar in <home>/bin.
    Path expected = TestFiles.shippedHome().toAbsolutePath().normalize();
    String old = System.clearProperty(HostFiles.HOME_PROPERTY);
    try {
      assertEquals(expected, HostFiles.home().toAbsolutePath().normalize());
      assertTrue(drev.getDeviceIndex("ZR4410PK") >= 0);
    } finally {
      System.setProperty(HostFiles.HOME_PROPERTY, old);
    }
  }
}
