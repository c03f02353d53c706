package com.kavro.drev;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * A protocol file, read and checked (the format is in docs/xml-formats.md):
 *
 * <pre>
 * &lt;protocol name="RS232_I01"&gt;
 *   &lt;command name="sync" text="U" reply="1"/&gt;
 * &lt;/protocol&gt;
 * </pre>
 *
 * A command text is the attribute's value exactly as the XML parser hands it
 * over: blanks inside and at either end are kept; line breaks are written as
 * character references (&amp;#13;&amp;#10;), since the parser turns literal
 * ones into blanks.
 */
final class ProtocolFile {
  record Command(String name, String text, int expectedNumChars) {}

  final Path path;
  final String name;
  final List<Command> commands;

  private ProtocolFile(Path path, String name, List<Command> commands) {
    this.path = path;
    this.name = name;
    this.commands = Collections.unmodifiableList(commands);
  }

  static ProtocolFile read(Path path) {
    XmlFile file = XmlFile.read(path, "protocol");
    XmlFile.Element root = file.root();
    String where = "<protocol>";
    file.allowOnly(root, where, "name");
    String name = file.required(root, where, "name");
    if (!HostFiles.isValidName(name)) {
      throw file.error(where + ": invalid protocol name \"" + name + "\"");
    }
    List<Command> commands = new ArrayList<>();
    Set<String> names = new HashSet<>();
    List<XmlFile.Element> elements = file.children(root, where, "command");
    for (int i = 0; i < elements.size(); i++) {
      Command command = readCommand(file, elements.get(i), "<command> " + (i + 1));
      if (!names.add(command.name())) {
        throw file.error("<command> " + (i + 1) + ": command \"" + command.name() + "\" is declared twice");
      }
      commands.add(command);
    }
    return new ProtocolFile(path, name, commands);
  }

  // A loop rather than a stream: no lambda to bootstrap while a part starts.
  private static boolean hasWhitespace(String text) {
    for (int i = 0; i < text.length(); i++) {
      if (Character.isWhitespace(text.charAt(i))) {
        return true;
      }
    }
    return false;
  }

  private static Command readCommand(XmlFile file, XmlFile.Element element, String where) {
    file.leaf(element, where);
    file.allowOnly(element, where, "name", "text", "reply");
    String name = file.required(element, where, "name");
    if (name.isEmpty() || hasWhitespace(name)) {
      throw file.error(where + ": invalid command name \"" + name + "\"");
    }
    String text = file.required(element, where, "text");
    // An empty marker text would be found in every reply.
    if (text.isEmpty()) {
      throw file.error(where + ": command \"" + name + "\" has an empty text");
    }
    String replyText = file.optional(element, "reply");
    int reply = replyText == null ? 0 : (int) file.number(where, "reply", replyText, 0, Integer.MAX_VALUE);
    return new Command(name, text, reply);
  }
}
