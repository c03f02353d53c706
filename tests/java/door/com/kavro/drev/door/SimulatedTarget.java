package com.kavro.drev.door;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * kvisp-sim serving one simulated boot loader behind a pseudo-terminal, as a
 * user starts it: its first output line is the terminal's path.
 */
final class SimulatedTarget implements AutoCloseable {
  private final Process process;
  private final String port;

  /** Starts the model; {@code baud} above 0 paces the line like a real one. */
  SimulatedTarget(String model, int baud) throws IOException {
    List<String> command = new ArrayList<>(List.of(Door.simulator().toString(), "--target", model));
    if (baud > 0) {
      command.addAll(List.of("--baud", Integer.toString(baud)));
    }
    process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
    String first = out.readLine();
    if (first == null || !first.startsWith("/dev/")) {
      process.destroyForcibly();
      throw new IOException("kvisp-sim printed no terminal path: " + first);
    }
    port = first;
  }

  SimulatedTarget(String model) throws IOException { this(model, 0); }

  /** The pseudo-terminal the host opens. */
  String port() { return port; }

  /** Freezes the target: the line stays open and nothing answers. */
  void freeze() throws IOException, InterruptedException { signal("STOP"); }

  void thaw() throws IOException, InterruptedException { signal("CONT"); }

  private void signal(String name) throws IOException, InterruptedException {
    // The shell's own kill: no package beyond the shell needed.
    Process kill = new ProcessBuilder("sh", "-c", "kill -" + name + " " + process.pid()).inheritIO().start();
    if (!kill.waitFor(30, TimeUnit.SECONDS) || kill.exitValue() != 0) {
      throw new IOException("kill -" + name + " failed");
    }
  }

  @Override
  public void close() throws IOException {
    if (!process.isAlive()) {
      return;
    }
    try {
      thaw();
      process.getOutputStream().close(); // kvisp-sim ends when its input closes
      if (!process.waitFor(30, TimeUnit.SECONDS)) {
        process.destroyForcibly().waitFor();
      }
    } catch (InterruptedException interrupted) {
      process.destroyForcibly();
      Thread.currentThread().interrupt();
    }
  }

  static Path corpus(String name) { return Door.corpusDir().resolve(name); }
}
