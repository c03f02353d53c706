package com.kavro.drev;

import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Set;

/**
 * The command table of the selected protocol: command name to command text and
 * expected reply length. Texts are kept exactly as given.
 */
public class Protocol {
  private static final class Command {
    final String text;
    final int expectedNumChars;

    Command(String text, int expectedNumChars) {
      this.text = text;
      this.expectedNumChars = expectedNumChars;
    }
  }

  private final String name;
  private final Map<String, Command> commands = new LinkedHashMap<>();
  private volatile int canCmdsValue;

  public Protocol(String name) { this.name = name; }

  public String getName() { return name; }

  /** Adds or replaces a command. */
  public void putCommand(String commandName, String text, int expectedNumChars) {
    if (commandName == null || text == null) {
      throw new IllegalArgumentException("a command needs a name and a text");
    }
    commands.put(commandName, new Command(text, expectedNumChars));
  }

  public void removeCommand(String commandName) { commands.remove(commandName); }

  /** The names in table order. */
  public Set<String> getCommandNames() { return Collections.unmodifiableSet(commands.keySet()); }

  /** The command text, or null when the table has no such command. */
  public String getCommand(String commandName) {
    Command command = commands.get(commandName);
    return command == null ? null : command.text;
  }

  /** The expected reply length, 0 when the table has no such command. */
  public int getExpectedNumChars(String commandName) {
    Command command = commands.get(commandName);
    return command == null ? 0 : command.expectedNumChars;
  }

  /**
   * Keeps the value the CAN engines pass on from a command-identifier update
   * and, in a CAN table ("CAN_..."), moves every frame to the identifier group
   * of the value: an identifier keeps its low four bits (the command) and takes
   * the value's seven low bits above them, as the module's receive filter does.
   * Texts that are not frames (shorter than an identifier, or not hexadecimal)
   * stay as they are.
   */
  public void updateCanCmds(int value) {
    canCmdsValue = value;
    if (!name.startsWith("CAN_")) {
      return;
    }
    for (Map.Entry<String, Command> entry : commands.entrySet()) {
      String text = entry.getValue().text;
      if (text.length() < 3 || !text.chars().allMatch(c -> Character.digit(c, 16) >= 0)) {
        continue;
      }
      int id = Integer.parseInt(text.substring(0, 3), 16);
      String moved = String.format("%03X", ((value & 0x7F) << 4) | (id & 0xF));
      entry.setValue(new Command(moved + text.substring(3), entry.getValue().expectedNumChars));
    }
  }

  public int getCanCmdsValue() { return canCmdsValue; }
}
