package com.kavro.drev;

/**
 * The engine's native door. Nothing here loads the library: a Java application
 * loads it through {@code new Drev(true, ...)}, and an engine that starts its own
 * virtual machine binds these methods itself.
 *
 * <p>A session runs {@link #init}, then the part ({@link Drev#parseXmlPartFile}),
 * {@link #selectCommHardware}, the protocol file ({@link Drev#parseXmlProtocolFile},
 * which creates the engine), the port ({@link #openRs232Port} and its kin),
 * {@link #syncTarget}, the operations, {@link #closePort} and {@link #quit}.
 * The host makes one call at a time; only {@link #getCurrHiAddr} and
 * {@link #stopCurrentOperation} may come from a second thread while an
 * operation runs.
 *
 * <p>Methods that report failure throw {@link UnsatisfiedLinkError} with the
 * engine's message (the library is there: the target, the file or the order
 * of the calls said no); they return true otherwise. The others answer
 * through their result. Every code stays in the engine's error register until
 * another replaces it. Before {@code init}, or after {@code quit}, the
 * reporting methods throw "No session: init has not been called.".
 */
public final class Java2c {
  private Java2c() {}

  /**
   * Starts the session with this host object.
   *
   * @param javaDataLog log through {@link Drev#dataLog} instead of standard output
   */
  public static native void init(Object host, boolean javaDataLog);

  /** Ends the session: closes the port and unloads the driver module. */
  public static native void quit();

  /** Loads the driver module of the hardware: 1 serial line, 2 USB, 3 serial-to-CAN adapter. */
  public static native void selectCommHardware(int code);

  /**
   * Creates the protocol engine of the name; {@link Drev#parseXmlProtocolFile}
   * calls it. An unknown name leaves no engine.
   */
  public static native void createProtocol(String name);

  /** Opens the serial line with the stop bits of the protocol file, which must be read first. */
  public static native boolean openRs232Port(String port, int baud);

  public static native boolean openUsbPort(int vendorId, int productId);

  public static native boolean initCan(int a, int b, int c);

  public static native boolean closePort();

  /** Every reply's time-out from now on, 10 to 3600 seconds; false for other values. */
  public static native boolean setTimeOut(int seconds);

  /** Drives DTR and RTS through the sequence that resets a board into its boot loader, with these polarities. */
  public static native boolean setAutoIsp(boolean first, boolean second);

  /** Logs a banner per C call and a line per frame sent or received. */
  public static native void setDebugMode(boolean on);

  /** Synchronises with the target's boot loader. */
  public static native boolean syncTarget();

  /** The current buffer's array, handed over by {@link Device#setNativeBufferIntArray}. */
  public static native void setNativeBuffer(int[] buffer);

  /** Loads an Intel HEX file into the current buffer and narrows its loaded range. */
  public static native boolean parseHexFile(String path);

  public static native boolean parseElfFile(String path);

  /**
   * Programs the current buffer's offsets low to high into the target. Blocks
   * until done; {@link #stopCurrentOperation} ends it early, still with true.
   */
  public static native boolean programDevice(int low, int high);

  /** Reads the target's offsets low to high into the current buffer. */
  public static native void readDevice(int low, int high);

  /**
   * Compares the target with the current buffer. A difference throws
   * "Verify device fail at 0x" and its offset; a time-out throws "Timeout error.".
   */
  public static native boolean verifyDevice(int low, int high);

  /** Checks that the current memory is erased; "Blank check fail at 0x" and the first offset that is not. */
  public static native boolean blankCheckMemory();

  /** Saves the current buffer's offsets low to high as an Intel HEX file. */
  public static native void writeHexFile(int low, int high, String path, int option);

  /**
   * Sends a complete command of the protocol file ({@link Protocol#getCommand})
   * and reads its reply.
   *
   * @param replyLength characters to wait for, 0 for one line
   * @param storeResult non-zero: keep the value read for {@link #getResult}
   * @param readReply non-zero: read a reply at all
   */
  public static native boolean execCmd(String command, byte replyLength, int timeoutMs, int storeResult, int readReply);

  /** Sends the command that leaves the boot loader and starts the application. */
  public static native boolean startApplication(String command);

  /** The value the last command stored, or a failing address; taken: the next call returns "". */
  public static native String getResult();

  /** The highest offset the running or last operation reached. */
  public static native int getCurrHiAddr();

  /**
   * Asks the running long operation to stop early: programming after its
   * current block, reading and verifying at the end of the current 64 KiB
   * page. A request made while nothing runs stops the next operation.
   */
  public static native void stopCurrentOperation();

  public static native boolean updateCanCmds(int value);

  /** Selects a CAN node; false, without an exception, when the node answers that it is closed. */
  public static native boolean selectCanNode(int node);
}
