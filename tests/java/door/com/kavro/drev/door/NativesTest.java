package com.kavro.drev.door;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import com.kavro.drev.Drev;
import com.kavro.drev.Java2c;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/** Every native method of Java2c is the library's: bound, and answering in its own words. */
class NativesTest {
  private static final String NO_SESSION = "No session: init has not been called.";
  /** The methods that report through their result alone, or not at all. */
  private static final Set<String> SILENT = Set.of("quit", "createProtocol", "setTimeOut", "setAutoIsp",
      "setDebugMode", "setNativeBuffer", "getResult", "getCurrHiAddr", "updateCanCmds");
  /** The methods that raise. */
  private static final Set<String> REPORTING = Set.of("selectCommHardware", "openRs232Port", "openUsbPort", "initCan",
      "closePort", "syncTarget", "parseHexFile", "parseElfFile", "programDevice", "readDevice", "verifyDevice",
      "blankCheckMemory", "writeHexFile", "execCmd", "startApplication", "selectCanNode");

  /** A value of each parameter type that no method can mistake for a real target's. */
  private static Object argumentOf(Class<?> type) {
    if (type == int.class) return 0;
    if (type == byte.class) return (byte) 0;
    if (type == boolean.class) return false;
    if (type == String.class) return "";
    if (type == int[].class) return new int[0];
    return null;
  }

  @Test
  void everyNativeIsBoundAndAnswersWithoutASession() throws Exception {
    new Drev(true, false);  // loads the library
    Java2c.quit();
    List<String> names = new ArrayList<>();
    for (Method method : Java2c.class.getDeclaredMethods()) {
      if (!Modifier.isNative(method.getModifiers())) continue;
      names.add(method.getName());
      // init starts a session; a stop request would stop a later test's run.
      if (method.getName().equals("init") || method.getName().equals("stopCurrentOperation")) continue;
      Object[] args = new Object[method.getParameterCount()];
      for (int i = 0; i < args.length; i++) args[i] = argumentOf(method.getParameterTypes()[i]);
      if (method.getName().equals("createProtocol")) args[0] = HostSession.PROTOCOL;
      try {
        method.invoke(null, args);
        assertFalse(REPORTING.contains(method.getName()), method.getName() + " reported nothing");
      } catch (InvocationTargetException thrown) {
        assertFalse(SILENT.contains(method.getName()), method.getName() + " threw");
        // Bound: the library's own words. Unbound, the JVM names the method.
        assertEquals(NO_SESSION, thrown.getCause().getMessage(), method.getName());
        assertEquals(UnsatisfiedLinkError.class, thrown.getCause().getClass(), method.getName());
      }
    }
    assertEquals(27, names.size(), names.toString());
    assertEquals(25, SILENT.size() + REPORTING.size(), "every method but init and stopCurrentOperation is sorted");
  }
}
