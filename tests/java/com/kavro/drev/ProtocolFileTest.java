package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.kavro.drev.testing.RecordingDrev;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ProtocolFileTest {
  @TempDir Path dir;

  private static String protocol(String body) {
    return "<?xml version=\"1.0\"?>\n<protocol name=\"T1\">\n" + body + "\n</protocol>\n";
  }

  private Protocol load(String text) {
    RecordingDrev drev = new RecordingDrev(false, false);
    drev.loadProtocolFile(TestFiles.write(dir.resolve("T1.xml"), text).toString());
    return drev.getProtocol();
  }

  @Test
  void everyShippedProtocolLoadsUnderItsOwnName() throws IOException {
    List<String> names;
    try (Stream<Path> files = Files.list(TestFiles.shippedHome().resolve("protocols"))) {
      names = files.map(f -> f.getFileName().toString().replaceFirst("\\.xml$", "")).collect(Collectors.toList());
    }
    assertFalse(names.isEmpty());
    for (String name : names) {
      TestFiles.OfflineDrev drev = new TestFiles.OfflineDrev();
      drev.parseXmlProtocolFile(name);
      assertEquals(name, drev.getProtocol().getName());
      assertFalse(drev.getProtocol().getCommandNames().isEmpty(), name);
    }
    RecordingDrev serial = new RecordingDrev(false, false);
    serial.loadProtocolTable("RS232_I01");
    assertEquals("1", serial.getProtocol().getCommand("stop_bit"));
  }

  @Test
  void aCanTableMovesItsFramesToTheGroupOfAnIdentifierUpdate() {
    RecordingDrev drev = new RecordingDrev(false, false);
    drev.loadProtocolTable("CAN_00");
    Protocol table = drev.getProtocol();
    table.updateCanCmds(0x42);
    assertEquals(0x42, table.getCanCmdsValue());
    assertEquals("4200100", table.getCommand("select_can_node"));
    assertEquals("422", table.getCommand("program_data"));
    assertEquals(2, table.getExpectedNumChars("select_can_node"), "reply lengths stay");
    assertEquals("00", table.getCommand("progFlashByte"), "memory codes are no frames");
    assertEquals("8", table.getCommand("wfl"));
    table.updateCanCmds(0xF1);  // seven bits
    assertEquals("7140201FF", table.getCommand("erase"));

    RecordingDrev serial = new RecordingDrev(false, false);
    serial.loadProtocolTable("RS232_I01");
    String before = serial.getProtocol().getCommand("read_memory");
    serial.getProtocol().updateCanCmds(0x42);
    assertEquals(before, serial.getProtocol().getCommand("read_memory"), "only CAN tables hold frames");
  }

  @Test
  void commandTextsAreKeptAsWrittenAndAbsentCommandsAreNullAndZero() {
    Protocol table = load(protocol("<command name=\"sync\" text=\"U\" reply=\"1\"/>\n"
        + "<command name=\"padded\" text=\"  :01 00  \"/>\n"
        + "<command name=\"crlf\" text=\"go&#13;&#10;\" reply=\"0x10\"/>\n"
        + "<command name=\"folded\" text=\"a\nb\"/>\n"
        + "<command name=\"quoted\" text='say \"&lt;hi&gt;\" &amp; go'/>"));
    assertEquals("U", table.getCommand("sync"));
    assertEquals(1, table.getExpectedNumChars("sync"));
    assertEquals("  :01 00  ", table.getCommand("padded"));
    assertEquals(0, table.getExpectedNumChars("padded"));
    assertEquals("go\r\n", table.getCommand("crlf"));
    assertEquals(16, table.getExpectedNumChars("crlf"));
    assertEquals("a b", table.getCommand("folded"), "XML turns a literal line break into a blank");
    assertEquals("say \"<hi>\" & go", table.getCommand("quoted"));
    assertNull(table.getCommand("erase"));
    assertEquals(0, table.getExpectedNumChars("erase"));
    assertNull(table.getCommand("SYNC"), "names are case-sensitive");
  }

  static Stream<Arguments> brokenProtocols() {
    return Stream.of(
        Arguments.of("unclosed element", protocol("<command name=\"sync\" text=\"U\">"), "malformed XML", 4),
        Arguments.of("wrong root", "<part name=\"T1\"/>", "root element is <part>", 0),
        Arguments.of("no name", "<protocol><command name=\"sync\" text=\"U\"/></protocol>",
            "<protocol>: missing attribute \"name\"", 0),
        Arguments.of(
            "missing text", protocol("<command name=\"sync\"/>"), "<command> 1: missing attribute \"text\"", 0),
        Arguments.of("empty text", protocol("<command name=\"writeProtection\" text=\"\"/>"), "empty text", 0),
        Arguments.of("empty name", protocol("<command name=\"\" text=\"U\"/>"), "invalid command name", 0),
        Arguments.of("blank in name", protocol("<command name=\"read fcb\" text=\"U\"/>"),
            "invalid command name \"read fcb\"", 0),
        Arguments.of("negative reply", protocol("<command name=\"sync\" text=\"U\" reply=\"-1\"/>"), "not a number", 0),
        Arguments.of(
            "reply too large", protocol("<command name=\"sync\" text=\"U\" reply=\"4294967296\"/>"), "out of range", 0),
        Arguments.of("misspelt reply", protocol("<command name=\"sync\" text=\"U\" replay=\"1\"/>"),
            "unknown attribute \"replay\"", 0),
        Arguments.of("declared twice",
            protocol("<command name=\"sync\" text=\"U\"/><command name=\"sync\" text=\"V\"/>"),
            "<command> 2: command \"sync\" is declared twice", 0),
        Arguments.of(
            "text as content", protocol("<command name=\"sync\">U</command>"), "<command> 1: unexpected text \"U\"", 0),
        Arguments.of("declaration",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE protocol [<!ENTITY x \"y\">]>\n"
                + "<protocol name=\"T1\"/>",
            "DOCTYPE", 2));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("brokenProtocols")
  void brokenProtocolFileNamesFileLineAndFault(String description, String text, String fault, int line) {
    TestFiles.assertFileFault(() -> load(text), dir.resolve("T1.xml"), fault, line);
  }
}
