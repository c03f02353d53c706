package com.kavro.drev.testing;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;

/**
 * The methods of one host class that a test has told to fail. A failing method
 * throws a RuntimeException before it does anything; all overloads of a name
 * fail together. The engine may call from its worker threads, hence the
 * concurrent set.
 */
final class Failures {
  private final String owner;
  private final Set<String> known;
  private final Set<String> failing = ConcurrentHashMap.newKeySet();

  /**
   * For the public methods of {@code base} that {@code checked} overrides: only
   * those test their failure, so only those may be named.
   */
  Failures(Class<?> base, Class<?> checked) {
    this.owner = base.getSimpleName();
    this.known = overriddenPublicMethods(base, checked);
  }

  /** Unknown names are refused: a misspelt one would make a test pass for nothing. */
  void add(String method) {
    if (!known.contains(method)) {
      throw new IllegalArgumentException(owner + " has no method \"" + method + "\" that can fail; known: " + known);
    }
    failing.add(method);
  }

  void clear() { failing.clear(); }

  void check(String method) {
    if (failing.contains(method)) {
      throw new RuntimeException(owner + "." + method + " fails as the test asked");
    }
  }

  static Set<String> overriddenPublicMethods(Class<?> base, Class<?> checked) {
    Set<String> names = new TreeSet<>();
    for (Method method : checked.getDeclaredMethods()) {
      if (Modifier.isPublic(method.getModifiers()) && !Modifier.isStatic(method.getModifiers())
          && isPublicIn(base, method)) {
        names.add(method.getName());
      }
    }
    return names;
  }

  private static boolean isPublicIn(Class<?> base, Method method) {
    try {
      return Modifier.isPublic(base.getDeclaredMethod(method.getName(), method.getParameterTypes()).getModifiers());
    } catch (NoSuchMethodException e) {
      return false;
    }
  }
}
