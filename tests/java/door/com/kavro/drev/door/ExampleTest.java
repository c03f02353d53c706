package com.kavro.drev.door;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** java/examples/ProgramTarget run as a user runs it, against the simulator. */
class ExampleTest {
  private static Process runExample(String port, String hexFile) throws Exception {
    String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    List<String> command = List.of(java,
        "-Djava.library.path=" + System.getProperty("java.library.path"),
        "-Dkvisp.home=" + System.getProperty("kvisp.home"),
        "-cp", Door.drevJar() + File.pathSeparator + Door.examplesJar(),
        "ProgramTarget", HostSession.PART, HostSession.PROTOCOL, port, hexFile);
    return new ProcessBuilder(command).redirectErrorStream(true).start();
  }

  private static String outputOf(Process p) throws Exception {
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(p.waitFor(120, TimeUnit.SECONDS), out);
    return out;
  }

  @Test
  void theExampleProgramsAndVerifiesAFile() throws Exception {
    try (SimulatedTarget target = new SimulatedTarget("rs232-i01")) {
      Process p = runExample(target.port(), SimulatedTarget.corpus("c8051/blink.ihx").toString());
      String out = outputOf(p);
      assertEquals(0, p.exitValue(), out);
      assertTrue(out.startsWith("synchronised with ZR4410PK on " + target.port() + "\n"), out);
      assertTrue(out.contains("\rprogramming: "), out);
      assertTrue(out.endsWith("\nprogrammed 00000 to 000A0\nverified\n"), out);
    }
  }

  @Test
  void theExampleReportsTheEnginesMessage() throws Exception {
    try (SimulatedTarget target = new SimulatedTarget("rs232-i01")) {
      Process p = runExample(target.port(), "/nonexistent/app.hex");
      String out = outputOf(p);
      assertEquals(1, p.exitValue(), out);
      assertTrue(out.endsWith("failed: Cannot open file.\n"), out);
    }
  }
}
