// The C functions that open and configure the communication port.
#include "comm/comm_port.h"
#include "comm/open_serial.h"
#include "comm/usb_vendor.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "host/drev.h"
#include "kvjniisp.h"
#include "platform/thread.h"
#include "session/session.h"

using namespace kv;

namespace {

// Opens report 0 on success and 15 on failure in the register (the port
// stored 15 already, with the reason where the module gave one).
int openResult(bool opened) {
  const Report& report = session().report;
  if (opened) {
    report.setError(PASS);
  } else if (report.lastError() != CANNOT_OPEN_PORT) {
    report.setError(CANNOT_OPEN_PORT);
  }
  return opened ? 1 : 0;
}

// The modem-line functions: 1 whatever the line did, 0 only when something
// was thrown.
int modemLine(const char* name, bool (CcommPort::*operation)()) {
  return guardEntry(0, [&] {
    session().report.logBanner(bannerText(name));
    (requirePort().*operation)();
    return 1;
  });
}

}  // namespace

extern "C" {

KV_API int ispOpenRs232Port(const char* port, unsigned int baudRate) {
  return guardEntry(0, [&] {
    if (port == nullptr) return openResult(false);
    auto& s = session();
    s.report.logBanner(bannerText("ispOpenRs232Port", {port, decimalArg(baudRate)}));
    return openResult(openSerialPort(requirePort(), s.commands, port, baudRate));
  });
}

KV_API int ispOpenCanPort(int a, int b, int c) {
  return guardEntry(0, [&] {
    session().report.logBanner(bannerText("ispOpenCanPort", {decimalArg(a), decimalArg(b), decimalArg(c)}));
    return openResult(requirePort().openCan(a, b, c));
  });
}

KV_API int ispOpenUsbPort(void) {
  return guardEntry(0, [&] {
    auto& s = session();
    s.report.logBanner(bannerText("ispOpenUsbPort"));
    CcommPort& port = requirePort();
    JNIEnv* env = s.java.callJava();
    if (env == nullptr) return 0;
    const std::int32_t productId = s.java.drev(env).device().usbPid();
    const auto vendorId = usbVendorId();
    if (!vendorId) {
      s.report.setError(CANNOT_OPEN_USB);
      return 0;
    }
    return port.openUsb(*vendorId, productId) ? 1 : 0;
  });
}

KV_API int ispSetTimeout(unsigned int seconds, int permanent) {
  return guardEntry(0, [&] {
    session().report.logBanner(bannerText("ispSetTimeout", {decimalArg(seconds), decimalArg(permanent)}));
    if (seconds < 10 || seconds > 3600) return 0;
    requirePort().setTimeout(seconds, permanent != 0);
    return 1;
  });
}

KV_API int ispSetDtrLow(void) { return modemLine("ispSetDtrLow", &CcommPort::setDtrLow); }
KV_API int ispSetDtrHigh(void) { return modemLine("ispSetDtrHigh", &CcommPort::setDtrHigh); }
KV_API int ispSetRtsLow(void) { return modemLine("ispSetRtsLow", &CcommPort::setRtsLow); }
KV_API int ispSetRtsHigh(void) { return modemLine("ispSetRtsHigh", &CcommPort::setRtsHigh); }

// Pulses DTR while RTS is held, the reset-into-boot-loader sequence of
// boards that wire the two lines to reset and boot-select.
KV_API int ispSetAutoIsp(int dtrPolarity, int rtsPolarity) {
  // Before init there is no line to drive, and nothing to wait for.
  if (!session().commPort) return 0;
  guardEntry([] { session().report.logBanner(bannerText("ispSetAutoIsp")); });
  if (rtsPolarity != 0) {
    ispSetRtsLow();
  } else {
    ispSetRtsHigh();
  }
  if (dtrPolarity != 0) {
    ispSetDtrHigh();
  } else {
    ispSetDtrLow();
  }
  platform::sleepMs(30);
  if (dtrPolarity != 0) {
    ispSetDtrLow();
  } else {
    ispSetDtrHigh();
  }
  platform::sleepMs(100);
  if (rtsPolarity != 0) {
    ispSetRtsHigh();
  } else {
    ispSetRtsLow();
  }
  platform::sleepMs(2000);
  return 1;
}

}  // extern "C"
