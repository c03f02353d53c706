package com.kavro.drev.door;

/** A class that declares a native the library does not have. */
final class Unbound {
  private Unbound() {}

  static native boolean notInTheLibrary(int value);

  static int loaded() { return 1; }
}
