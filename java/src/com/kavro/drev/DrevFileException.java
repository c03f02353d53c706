package com.kavro.drev;

import java.nio.file.Path;

/**
 * A part or protocol file that cannot be used: missing, unreadable, malformed,
 * or with a missing or invalid attribute. The message reads
 * "file:line: what" or, where no line is known, "file: what".
 */
public class DrevFileException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  private final transient Path file;
  private final int line;

  public DrevFileException(Path file, int line, String what, Throwable cause) {
    super(file + (line > 0 ? ":" + line : "") + ": " + what, cause);
    this.file = file;
    this.line = line;
  }

  public DrevFileException(Path file, String what) { this(file, 0, what, null); }

  public Path getFile() { return file; }

  /** The line of the fault, or 0 when it is not known. */
  public int getLine() { return line; }
}
