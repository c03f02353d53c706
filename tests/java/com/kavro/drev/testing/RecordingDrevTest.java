package com.kavro.drev.testing;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.kavro.drev.Device;
import com.kavro.drev.Drev;
import com.kavro.drev.Protocol;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.Consumer;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

class RecordingDrevTest {
  private final RecordingDrev drev = new RecordingDrev(false, false);

  /** One call of each Drev method the engine makes. */
  private static final Map<String, Consumer<RecordingDrev>> ENGINE_CALLS =
      Map.of("getDevice", Drev::getDevice, "getProtocol", Drev::getProtocol, "parseXmlPartFile",
          d
          -> d.parseXmlPartFile("ZR4410PK"),
          "parseXmlProtocolFile",
          d
          -> d.parseXmlProtocolFile("RS232_I01"),
          "getDeviceIndex",
          d
          -> d.getDeviceIndex("ZR4410PK"),
          "dataLog",
          d
          -> d.dataLog("text"),
          "useFileLogging",
          d
          -> d.useFileLogging(false),
          "closeLogFile", Drev::closeLogFile, "setHexFileCodeSize", d -> d.setHexFileCodeSize(1));

  private static Set<String> publicMethodsOf(Class<?> type) {
    return Arrays.stream(type.getDeclaredMethods())
        .filter(m -> Modifier.isPublic(m.getModifiers()) && !Modifier.isStatic(m.getModifiers()))
        .map(Method::getName)
        .collect(Collectors.toCollection(TreeSet::new));
  }

  @Test
  void everyEngineCallCanFailAndRecoverAndNothingElseCanBeNamed() {
    drev.parseXmlPartFile("ZR4410PK");
    drev.loadProtocolTable("RS232_I01");
    ENGINE_CALLS.forEach((name, call) -> {
      if (!name.equals("parseXmlProtocolFile")) {
        assertDoesNotThrow(() -> call.accept(drev), name);
      }
      drev.failOn(name);
      RuntimeException e = assertThrows(RuntimeException.class, () -> call.accept(drev), name);
      assertEquals("Drev." + name + " fails as the test asked", e.getMessage());
      drev.clearFailures();
    });
    assertEquals(ENGINE_CALLS.keySet(), Failures.overriddenPublicMethods(Drev.class, RecordingDrev.class));
    for (String name : new String[] {"getLogText", "getdevice", "log"}) {
      assertThrows(IllegalArgumentException.class, () -> drev.failOn(name), name);
    }
  }

  @Test
  void everyDeviceAndProtocolMethodCanFail() {
    // A public method added to Device or Protocol must be overridden by its failable twin.
    assertEquals(publicMethodsOf(Device.class), Failures.overriddenPublicMethods(Device.class, FailableDevice.class));
    assertEquals(
        publicMethodsOf(Protocol.class), Failures.overriddenPublicMethods(Protocol.class, FailableProtocol.class));
  }

  @Test
  void aFailingDeviceMethodFailsInAllItsOverloadsOnLoadedAndBuiltDevices() {
    drev.parseXmlPartFile("ZR4410PK");
    Device loaded = drev.getDevice();
    Device built = drev.newDevice("T", "CAN_00", 0, 0);
    built.addBuffer(0, "flash", 4);
    drev.failDeviceOn("getBufferSize");
    for (Device device : new Device[] {loaded, built}) {
      assertThrows(RuntimeException.class, device::getBufferSize);
      assertThrows(RuntimeException.class, () -> device.getBufferSize(0));
      assertEquals(0xFF, device.getBufferData(0));
    }
    drev.clearFailures();
    assertEquals(4, built.getBufferSize());
    assertThrows(IllegalArgumentException.class, () -> drev.failDeviceOn("getBufferSise"));
  }

  @Test
  void aFailingProtocolMethodFails() {
    drev.putCommand("sync", "U", 1);
    drev.failProtocolOn("getCommand");
    assertThrows(RuntimeException.class, () -> drev.getProtocol().getCommand("sync"));
    assertEquals(1, drev.getProtocol().getExpectedNumChars("sync"));
    drev.clearFailures();
    assertEquals("U", drev.getProtocol().getCommand("sync"));
  }

  @Test
  void callsAreRecordedEvenWhenTheyFail() {
    assertEquals(-1, drev.lastFileLogging());
    drev.dataLog("a\n");
    drev.failOn("dataLog");
    drev.failOn("closeLogFile");
    drev.failOn("useFileLogging");
    assertThrows(RuntimeException.class, () -> drev.dataLog("b"));
    assertThrows(RuntimeException.class, drev::closeLogFile);
    assertThrows(RuntimeException.class, () -> drev.useFileLogging(true));
    assertEquals("a\nb", drev.log());
    assertEquals(1, drev.closeLogFileCalls());
    assertEquals(1, drev.lastFileLogging());
    drev.clearFailures();
    drev.useFileLogging(false);
    assertEquals(0, drev.lastFileLogging());
    drev.clearLog();
    assertEquals("", drev.log());
  }

  @Test
  void tablesAreLoadedAndEditedWithoutTheEngine() {
    // No native library is loaded here: a call to createProtocol would throw.
    drev.removeCommand("sync");
    assertEquals("TEST", drev.getProtocol().getName());
    drev.loadProtocolTable("RS232_I01");
    drev.putCommand("stop_bit", "2", 0);
    drev.removeCommand("sync");
    assertEquals("2", drev.getProtocol().getCommand("stop_bit"));
    assertNull(drev.getProtocol().getCommand("sync"));
    assertThrows(UnsatisfiedLinkError.class, () -> drev.parseXmlProtocolFile("RS232_I01"));
  }
}
