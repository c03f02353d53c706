package com.kavro.drev;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * One pass over what a session's start loads: the host object, every shipped
 * part file and every shipped protocol file, without the engine. The install
 * runs it once to record the application class-data archive beside drev.jar:
 *
 * <pre>
 * java -XX:ArchiveClassesAtExit=drev.jsa -cp drev.jar com.kavro.drev.Warmup
 * </pre>
 *
 * <p>A Java host started with {@code -XX:SharedArchiveFile=drev.jsa} (and the
 * same drev.jar first on its class path), and the C door, which passes that
 * option when the archive is there, then map those classes instead of loading
 * them.
 */
public final class Warmup {
  private Warmup() {}

  public static void main(String[] args) {
    Drev host = new Drev(false, false);
    for (String part : HostFiles.partNames()) {
      host.loadPart(HostFiles.partFile(part), part).getProtocolListString();
    }
    try (DirectoryStream<Path> tables = Files.newDirectoryStream(HostFiles.home().resolve("protocols"), "*.xml")) {
      for (Path table : tables) {
        host.loadProtocol(table, null);
      }
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }
}
