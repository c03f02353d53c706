package com.kavro.drev;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * A part file, read and checked (the format is in docs/xml-formats.md):
 *
 * <pre>
 * &lt;part name="ZR4410PK" protocols="RS232_I01, USB_DFU_00" usbPid="0x2A10" baseAddress="0x0"&gt;
 *   &lt;memory index="0" name="flash" size="0x10000"/&gt;
 * &lt;/part&gt;
 * </pre>
 */
final class PartFile {
  /** The largest buffer a part may declare: 16 MiB (64 MiB of ints). */
  static final int MAX_BUFFER_SIZE = 16 * 1024 * 1024;

  record Memory(int index, String name, int size) {}

  final Path path;
  final String name;
  final String protocols;
  final int usbPid;
  final long baseAddress;
  final List<Memory> memories;

  private PartFile(Path path, String name, String protocols, int usbPid, long baseAddress, List<Memory> memories) {
    this.path = path;
    this.name = name;
    this.protocols = protocols;
    this.usbPid = usbPid;
    this.baseAddress = baseAddress;
    this.memories = Collections.unmodifiableList(memories);
  }

  static PartFile read(Path path) {
    XmlFile file = XmlFile.read(path, "part");
    XmlFile.Element part = file.root();
    String where = "<part>";
    file.allowOnly(part, where, "name", "protocols", "usbPid", "baseAddress");

    String name = file.required(part, where, "name");
    if (!HostFiles.isValidName(name)) {
      throw file.error(where + ": invalid part name \"" + name + "\"");
    }
    String protocols = file.required(part, where, "protocols");
    boolean usb = checkProtocolList(file, where, protocols);

    String pidText = file.optional(part, "usbPid");
    if (usb && pidText == null) {
      throw file.error(where + ": a part with a USB protocol needs the attribute \"usbPid\"");
    }
    int usbPid = pidText == null ? 0 : (int) file.number(where, "usbPid", pidText, 0, 0xFFFF);
    String baseText = file.optional(part, "baseAddress");
    long baseAddress = baseText == null ? 0 : file.number(where, "baseAddress", baseText, 0, -1L);

    List<Memory> memories = new ArrayList<>();
    Set<Integer> indices = new HashSet<>();
    Set<String> names = new HashSet<>();
    List<XmlFile.Element> elements = file.children(part, where, "memory");
    if (elements.isEmpty()) {
      throw file.error(where + ": no <memory> element");
    }
    for (int i = 0; i < elements.size(); i++) {
      Memory memory = readMemory(file, elements.get(i), "<memory> " + (i + 1));
      if (!indices.add(memory.index())) {
        throw file.error("<memory> " + (i + 1) + ": index " + memory.index() + " is declared twice");
      }
      if (!names.add(memory.name().toLowerCase(Locale.ROOT))) {
        throw file.error("<memory> " + (i + 1) + ": name \"" + memory.name() + "\" is declared twice");
      }
      memories.add(memory);
    }
    return new PartFile(path, name, protocols, usbPid, baseAddress, memories);
  }

  /**
   * The engine cuts a protocol name out of the list by its family prefix and a
   * fixed length, so a name of another length would reach it cut or run on.
   * Returns whether the list names a USB protocol.
   */
  private static boolean checkProtocolList(XmlFile file, String where, String list) {
    if (list.isBlank()) {
      throw file.error(where + ": the attribute \"protocols\" names no protocol");
    }
    List<String> tokens = protocolNames(list.strip());
    boolean usb = false;
    for (String token : tokens) {
      if (!HostFiles.isValidName(token)) {
        throw file.error(where + ": invalid protocol name \"" + token + "\" in \"protocols\"");
      }
      int expected = token.startsWith("RS232") ? 9 : token.startsWith("USB") ? 10 : token.startsWith("CAN") ? 6 : 0;
      if (expected != 0 && token.length() != expected) {
        throw file.error(where + ": protocol name \"" + token + "\" must have " + expected + " characters");
      }
      usb |= token.startsWith("USB");
    }
    return usb;
  }

  // By hand rather than through regular expressions, which the selection of a
  // part would otherwise compile on every start.

  /**
   * The names of a stripped protocol list, as splitting it at every run of
   * commas and blanks ("[,\\s]+") gives them: a leading separator gives an
   * empty first name, trailing ones nothing.
   */
  static List<String> protocolNames(String list) {
    List<String> names = new ArrayList<>();
    int i = 0;
    while (i < list.length()) {
      int end = i;
      while (end < list.length() && !isListSeparator(list.charAt(end))) {
        end++;
      }
      names.add(list.substring(i, end));
      while (end < list.length() && isListSeparator(list.charAt(end))) {
        end++;
      }
      i = end;
    }
    return names;
  }

  private static boolean isListSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\u000B' || c == '\f' || c == '\r';
  }

  /** Letters, digits and '_', at least one. */
  private static boolean isMemoryName(String name) {
    if (name.isEmpty()) {
      return false;
    }
    for (int i = 0; i < name.length(); i++) {
      char c = name.charAt(i);
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
        return false;
      }
    }
    return true;
  }

  private static Memory readMemory(XmlFile file, XmlFile.Element element, String where) {
    file.leaf(element, where);
    file.allowOnly(element, where, "index", "name", "size");
    int index = (int) file.number(where, "index", file.required(element, where, "index"), 0, Integer.MAX_VALUE);
    String name = file.required(element, where, "name");
    int size = (int) file.number(where, "size", file.required(element, where, "size"), 1, MAX_BUFFER_SIZE);

    String word = MemoryWords.wordOf(index);
    if (word != null && !word.equalsIgnoreCase(name)) {
      throw file.error(where + ": memory " + index + " is \"" + word + "\", not \"" + name + "\"");
    }
    if (word == null && MemoryWords.isWord(name)) {
      throw file.error(where + ": \"" + name + "\" is memory " + MemoryWords.indexOf(name) + ", not " + index);
    }
    if (!isMemoryName(name)) {
      throw file.error(where + ": invalid memory name \"" + name + "\"");
    }
    return new Memory(index, name, size);
  }
}
