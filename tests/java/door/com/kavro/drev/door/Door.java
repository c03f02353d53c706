package com.kavro.drev.door;

import java.nio.file.Path;
import java.nio.file.Paths;

/** Where the build put what the tests run: set by the test's command line. */
final class Door {
  private Door() {}

  static Path simulator() { return path("kvisp.test.sim"); }

  static Path corpusDir() { return path("kvisp.test.corpus"); }

  static Path examplesJar() { return path("kvisp.test.examples"); }

  static Path drevJar() { return path("kvisp.test.drev"); }

  static Path cHost() { return path("kvisp.test.chost"); }

  private static Path path(String property) {
    String value = System.getProperty(property);
    if (value == null) {
      throw new IllegalStateException("the test needs -D" + property);
    }
    return Paths.get(value);
  }
}
