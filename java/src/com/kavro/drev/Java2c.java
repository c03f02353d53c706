package com.kavro.drev;

/**
 * The engine's native door. Nothing here loads the library: a Java application
 * loads it through {@code new Drev(true, ...)}, and an engine that starts its own
 * virtual machine binds these methods itself.
 *
 * <p>Methods that report failure throw {@link UnsatisfiedLinkError} with the
 * engine's message; the others answer through their result.
 */
public final class Java2c {
  private Java2c() {}

  public static native void init(Object host, boolean javaDataLog);

  public static native void quit();

  public static native void selectCommHardware(int code);

  public static native void createProtocol(String name);

  public static native boolean openRs232Port(String port, int baud);

  public static native boolean openUsbPort(int vendorId, int productId);

  public static native boolean initCan(int a, int b, int c);

  public static native boolean closePort();

  public static native boolean setTimeOut(int seconds);

  public static native boolean setAutoIsp(boolean first, boolean second);

  public static native void setDebugMode(boolean on);

  public static native boolean syncTarget();

  public static native void setNativeBuffer(int[] buffer);

  public static native boolean parseHexFile(String path);

  public static native boolean parseElfFile(String path);

  public static native boolean programDevice(int low, int high);

  public static native void readDevice(int low, int high);

  public static native boolean verifyDevice(int low, int high);

  public static native boolean blankCheckMemory();

  public static native void writeHexFile(int low, int high, String path, int option);

  public static native boolean execCmd(String command, byte replyLength, int timeoutMs, int storeResult, int readReply);

  public static native boolean startApplication(String command);

  public static native String getResult();

  public static native int getCurrHiAddr();

  public static native void stopCurrentOperation();

  public static native boolean updateCanCmds(int value);

  public static native boolean selectCanNode(int node);
}
