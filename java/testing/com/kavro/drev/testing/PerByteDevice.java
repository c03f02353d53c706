package com.kavro.drev.testing;

/**
 * A host's Device that offers nothing more than setBufferData: it overrides
 * that method alone, so the engine's loaders must call it once per byte and
 * never the inherited bulk store.
 */
final class PerByteDevice extends FailableDevice {
  PerByteDevice(Failures failures, String name, String protocolList, int usbPid, long memoryBaseAddress) {
    super(failures, name, protocolList, usbPid, memoryBaseAddress);
  }

  @Override
  public void setBufferData(int offset, int value) {
    super.setBufferData(offset, value);
  }
}
