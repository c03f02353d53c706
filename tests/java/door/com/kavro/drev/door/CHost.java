package com.kavro.drev.door;

/**
 * The engine's C door, called from Java through a small native helper: a C
 * host that lives in a Java host's process.
 */
final class CHost {
  static {
    System.load(Door.cHost().toString());
  }

  private CHost() {}

  static native int init();

  static native void exit();

  static native int selectDevice(String part);

  static native int selectCommHardware(int code);

  static native int openRs232Port(String port, int baud);

  static native int syncTarget();

  static native int parseHexFile(String path);

  static native int selectMemory(int memory);

  static native int programDevice();

  static native int verifyDevice(int low, int high);

  static native String lastErrorMessage();
}
