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

  /** Keeps the value the CAN engines pass on from a command-identifier update. */
  public void updateCanCmds(int value) { canCmdsValue = value; }

  public int getCanCmdsValue() { return canCmdsValue; }
}
