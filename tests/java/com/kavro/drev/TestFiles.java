package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Small helpers shared by the tests: files written from text, a home of their own. */
final class TestFiles {
  private TestFiles() {}

  static Path write(Path file, String text) {
    try {
      Files.createDirectories(file.getParent());
      Files.writeString(file, text, StandardCharsets.UTF_8);
      return file;
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** The call fails on {@code file} with a message holding {@code fault}, at {@code line} (0: none known). */
  static void assertFileFault(Runnable call, Path file, String fault, int line) {
    DrevFileException e = assertThrows(DrevFileException.class, call::run);
    assertTrue(e.getMessage().startsWith(file.toString()) && e.getMessage().contains(fault), e.getMessage());
    assertEquals(line, e.getLine(), e.getMessage());
  }

  static Path shippedHome() { return Path.of(System.getProperty(HostFiles.HOME_PROPERTY)); }

  /** Runs the body with kvisp.home pointing at {@code home}, then puts the old value back. */
  static void withHome(Path home, Runnable body) {
    String old = System.getProperty(HostFiles.HOME_PROPERTY);
    System.setProperty(HostFiles.HOME_PROPERTY, home.toString());
    try {
      body.run();
    } finally {
      System.setProperty(HostFiles.HOME_PROPERTY, old);
    }
  }

  /** A Drev that runs without the native library and remembers the engine it was asked for. */
  static final class OfflineDrev extends Drev {
    final List<String> createdProtocols = new ArrayList<>();
    String tableNameWhenCreated;

    OfflineDrev() { super(false, false); }

    @Override
    protected void createNativeProtocol(String protocolName) {
      createdProtocols.add(protocolName);
      tableNameWhenCreated = getProtocol().getName();
    }
  }
}
