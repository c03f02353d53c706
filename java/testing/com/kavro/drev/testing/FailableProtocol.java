package com.kavro.drev.testing;

import com.kavro.drev.Protocol;
import java.util.Set;

/** A Protocol whose methods fail when a test names them (see RecordingDrev.failProtocolOn). */
final class FailableProtocol extends Protocol {
  private final Failures failures;

  FailableProtocol(Failures failures, String name) {
    super(name);
    this.failures = failures;
  }

  @Override
  public String getName() {
    failures.check("getName");
    return super.getName();
  }

  @Override
  public void putCommand(String commandName, String text, int expectedNumChars) {
    failures.check("putCommand");
    super.putCommand(commandName, text, expectedNumChars);
  }

  @Override
  public void removeCommand(String commandName) {
    failures.check("removeCommand");
    super.removeCommand(commandName);
  }

  @Override
  public Set<String> getCommandNames() {
    failures.check("getCommandNames");
    return super.getCommandNames();
  }

  @Override
  public String getCommand(String commandName) {
    failures.check("getCommand");
    return super.getCommand(commandName);
  }

  @Override
  public int getExpectedNumChars(String commandName) {
    failures.check("getExpectedNumChars");
    return super.getExpectedNumChars(commandName);
  }

  @Override
  public void updateCanCmds(int value) {
    failures.check("updateCanCmds");
    super.updateCanCmds(value);
  }

  @Override
  public int getCanCmdsValue() {
    failures.check("getCanCmdsValue");
    return super.getCanCmdsValue();
  }
}
