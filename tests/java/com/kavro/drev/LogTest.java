package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class LogTest {
  @TempDir Path dir;
  private Path logFile;

  @BeforeEach
  void pointTheLogFileIntoTheTemporaryDirectory() {
    logFile = dir.resolve("drev.log");
    System.setProperty(HostLog.FILE_PROPERTY, logFile.toString());
  }

  @AfterEach
  void forgetTheLogFile() {
    System.clearProperty(HostLog.FILE_PROPERTY);
  }

  private String fileText() throws Exception { return Files.readString(logFile, StandardCharsets.UTF_8); }

  /** Runs the body with the given stream as System.out or System.err; returns what it printed. */
  private static String captured(boolean err, Runnable body) {
    PrintStream old = err ? System.err : System.out;
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    PrintStream stream = new PrintStream(bytes, true, StandardCharsets.UTF_8);
    if (err) {
      System.setErr(stream);
    } else {
      System.setOut(stream);
    }
    try {
      body.run();
    } finally {
      if (err) {
        System.setErr(old);
      } else {
        System.setOut(old);
      }
    }
    return bytes.toString(StandardCharsets.UTF_8);
  }

  @Test
  void textsAreKeptAndEchoedUnchanged() {
    Drev quiet = new Drev(false, false);
    String printed = captured(false, () -> {
      quiet.dataLog("\n***** ispExit *****\n");
      quiet.dataLog("1 >> U");
    });
    assertEquals("", printed);
    assertEquals("\n***** ispExit *****\n1 >> U", quiet.getLogText());

    Drev echoing = new Drev(false, true);
    assertEquals("a\nb", captured(false, () -> {
      echoing.dataLog("a\n");
      echoing.dataLog("b");
    }));
  }

  @Test
  void theFileGetsOnlyWhatIsLoggedWhileItIsOnAndKeepsEarlierContent() throws Exception {
    Files.writeString(logFile, "earlier session\n");
    Drev drev = new Drev(false, false);
    drev.dataLog("before\n");
    drev.useFileLogging(true);
    drev.dataLog("one\n");
    drev.useFileLogging(false);
    drev.dataLog("off\n");
    drev.useFileLogging(true);
    drev.dataLog("two\n");
    assertEquals("earlier session\none\ntwo\n", fileText(), "each text reaches the file at once");
    drev.closeLogFile();
    drev.closeLogFile();
    drev.dataLog("after close\n");
    assertEquals("earlier session\none\ntwo\nafter close\n", fileText());
    drev.closeLogFile();
  }

  @Test
  void aLogFileThatCannotBeOpenedFailsWhenTurnedOn() {
    System.setProperty(HostLog.FILE_PROPERTY, dir.resolve("missing/drev.log").toString());
    Drev drev = new Drev(false, false);
    UncheckedIOException e = assertThrows(UncheckedIOException.class, () -> drev.useFileLogging(true));
    assertTrue(e.getMessage().contains("missing/drev.log"), e.getMessage());
    drev.dataLog("still logged\n");
    assertEquals("still logged\n", drev.getLogText());
  }

  @Test
  void aLogFileThatFailsToWriteTurnsFileLoggingOffWithoutFailingTheCaller() {
    System.setProperty(HostLog.FILE_PROPERTY, "/dev/full");
    Drev drev = new Drev(false, false);
    drev.useFileLogging(true);
    String warned = captured(true, () -> {
      drev.dataLog("frame 1\n");
      drev.dataLog("frame 2\n");
    });
    assertTrue(warned.contains("/dev/full") && warned.contains("file logging is off"), warned);
    assertEquals(1, warned.lines().count(), warned);
    assertEquals("frame 1\nframe 2\n", drev.getLogText());
  }

  @Test
  void theMemoryLogKeepsTheLatestText() {
    Drev drev = new Drev(false, false);
    String line = "x".repeat(1023) + "\n";
    for (int i = 0; i < 3 * 1024; i++) {
      drev.dataLog(line);
    }
    drev.dataLog("last\n");
    String kept = drev.getLogText();
    assertTrue(kept.length() >= HostLog.MAX_KEPT && kept.length() <= 2 * HostLog.MAX_KEPT, "" + kept.length());
    assertTrue(kept.endsWith(line + "last\n"));
  }
}
