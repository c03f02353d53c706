package com.kavro.drev;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

/**
 * The host's log: every text the engine logs, kept in memory (the most recent
 * {@link #MAX_KEPT} characters at least), echoed on standard output when asked,
 * and appended to the log file while file logging is on. Texts are written as
 * they come: each carries its own line ends.
 *
 * <p>The log file is {@code kvisp.log.file} (default "drev.log" in the working
 * directory), opened for appending, so earlier sessions' logs are kept. It
 * stays open until {@link #closeFile}; a text logged after that while file
 * logging is still on opens it again.
 */
final class HostLog {
  static final String FILE_PROPERTY = "kvisp.log.file";
  static final String DEFAULT_FILE = "drev.log";
  static final int MAX_KEPT = 1 << 20;

  private final boolean echo;
  private final StringBuilder kept = new StringBuilder();
  private boolean fileLogging;
  private Path filePath;
  private Writer file;

  HostLog(boolean echo) { this.echo = echo; }

  synchronized void write(String text) {
    if (text == null) {
      return;
    }
    keep(text);
    if (echo) {
      System.out.print(text);
      System.out.flush();
    }
    if (fileLogging) {
      appendToFile(text);
    }
  }

  /** Turning it on opens the file at once, so that a bad path fails here. */
  synchronized void useFile(boolean on) {
    if (on) {
      open();
    } else {
      flush();
    }
    fileLogging = on;
  }

  synchronized void closeFile() {
    if (file == null) {
      return;
    }
    try {
      file.close();
    } catch (IOException e) {
      throw new UncheckedIOException("cannot close the log file " + filePath + ": " + e.getMessage(), e);
    } finally {
      file = null;
    }
  }

  synchronized String text() { return kept.toString(); }

  private void keep(String text) {
    kept.append(text);
    // Cut by halves so that a full log costs one copy per MAX_KEPT / 2 characters.
    if (kept.length() > 2 * MAX_KEPT) {
      kept.delete(0, kept.length() - MAX_KEPT);
    }
  }

  private void open() {
    if (file != null) {
      return;
    }
    filePath = Paths.get(System.getProperty(FILE_PROPERTY, DEFAULT_FILE));
    try {
      file = Files.newBufferedWriter(filePath, StandardCharsets.UTF_8, StandardOpenOption.CREATE,
          StandardOpenOption.WRITE, StandardOpenOption.APPEND);
    } catch (IOException e) {
      throw new UncheckedIOException("cannot open the log file " + filePath + ": " + e.getMessage(), e);
    }
  }

  // A log file that fails does not fail the operation being logged: the text
  // stays in memory, file logging goes off, and the user is told once.
  private void appendToFile(String text) {
    try {
      open();
      file.write(text);
      file.flush();
    } catch (IOException | UncheckedIOException e) {
      fileLogging = false;
      Writer broken = file;
      file = null;
      if (broken != null) {
        try {
          broken.close();
        } catch (IOException ignored) {
          // Already failing; the warning below says so.
        }
      }
      System.err.println("drev: log file " + filePath + ": " + e.getMessage() + "; file logging is off");
    }
  }

  private void flush() {
    if (file == null) {
      return;
    }
    try {
      file.flush();
    } catch (IOException e) {
      throw new UncheckedIOException("cannot write the log file " + filePath + ": " + e.getMessage(), e);
    }
  }
}
