package com.kavro.drev;

import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Where the part and protocol files live: {@code <home>/parts/<NAME>.xml} and
 * {@code <home>/protocols/<NAME>.xml}. The home is the system property
 * {@code kvisp.home}, else the environment variable {@code KVISP_HOME}, else
 * the directory above the one that holds drev.jar ({@code <home>/bin/drev.jar}).
 *
 * <p>A part or protocol name comes from outside and becomes a file name, so it
 * may hold only letters, digits, '_', '-' and '.', and may not begin with '.'.
 */
public final class HostFiles {
  public static final String HOME_PROPERTY = "kvisp.home";
  public static final String HOME_VARIABLE = "KVISP_HOME";

  private static final String SUFFIX = ".xml";

  private HostFiles() {}

  public static Path home() {
    String property = System.getProperty(HOME_PROPERTY);
    if (property != null && !property.isEmpty()) {
      return Paths.get(property);
    }
    String variable = System.getenv(HOME_VARIABLE);
    if (variable != null && !variable.isEmpty()) {
      return Paths.get(variable);
    }
    Path jar = jarOfHostClasses();
    if (jar != null && Files.isRegularFile(jar) && jar.getParent() != null && jar.getParent().getParent() != null) {
      return jar.getParent().getParent();
    }
    throw new IllegalStateException(
        "cannot find the host files: set the property " + HOME_PROPERTY + " or the variable " + HOME_VARIABLE);
  }

  public static boolean isValidName(String name) {
    // By hand rather than through a regular expression: compiling one is a
    // noticeable part of a part selection in an interpreting virtual machine.
    if (name == null || name.isEmpty() || name.charAt(0) == '.') {
      return false;
    }
    for (int i = 0; i < name.length(); i++) {
      char c = name.charAt(i);
      boolean allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
          || c == '_' || c == '-' || c == '.';
      if (!allowed) {
        return false;
      }
    }
    return true;
  }

  /** The name itself; an exception naming it when it is not a valid name. */
  public static String checkName(String kind, String name) {
    if (!isValidName(name)) {
      throw new IllegalArgumentException("invalid " + kind + " name \"" + name
          + "\": only letters, digits, '_', '-' and '.' are allowed, and no leading '.'");
    }
    return name;
  }

  public static Path partFile(String partName) { return partsDir().resolve(checkName("part", partName) + SUFFIX); }

  public static Path protocolFile(String protocolName) {
    return home().resolve("protocols").resolve(checkName("protocol", protocolName) + SUFFIX);
  }

  /** The names of the part files, sorted. */
  public static List<String> partNames() {
    Path dir = partsDir();
    List<String> names = new ArrayList<>();
    // Every entry, tested by hand: a glob would be compiled into a regular
    // expression on every start.
    try (DirectoryStream<Path> files = Files.newDirectoryStream(dir)) {
      for (Path file : files) {
        String fileName = file.getFileName().toString();
        if (!fileName.endsWith(SUFFIX)) {
          continue;
        }
        String name = fileName.substring(0, fileName.length() - SUFFIX.length());
        if (isValidName(name) && Files.isRegularFile(file)) {
          names.add(name);
        }
      }
    } catch (IOException e) {
      throw new DrevFileException(dir, 0, "cannot list the part files: " + e, e);
    }
    Collections.sort(names);
    return names;
  }

  private static Path partsDir() { return home().resolve("parts"); }

  private static Path jarOfHostClasses() {
    CodeSource source = HostFiles.class.getProtectionDomain().getCodeSource();
    if (source == null || source.getLocation() == null) {
      return null;
    }
    try {
      return Paths.get(source.getLocation().toURI());
    } catch (URISyntaxException | IllegalArgumentException e) {
      return null;
    }
  }
}
