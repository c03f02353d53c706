#include "serial_line_win32.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace kv::rs232 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::int32_t, 14> kRates = {1200,  1800,   2400,   4800,   9600,   19200,  38400,
                                                 57600, 115200, 230400, 460800, 500000, 576000, 921600};

// The input and output buffers asked of the driver: a whole read of the
// engine fits.
constexpr DWORD kQueueSize = 8192;

HANDLE handleOf(void* handle) { return static_cast<HANDLE>(handle); }

// Milliseconds left until the deadline, rounded up so that a wait never ends
// before it; never negative.
std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// Characters the driver has still to send; nothing when the port has gone.
std::optional<int> unsentOf(HANDLE handle) {
  COMSTAT status{};
  DWORD errors = 0;
  if (ClearCommError(handle, &errors, &status) == 0) return std::nullopt;
  return static_cast<int>(std::min<DWORD>(status.cbOutQue, 1 << 20));
}

// The stop bits of the module's code: 1 means one and a half, which a UART
// sends only with five data bits and otherwise sends as two, as termios does.
BYTE stopBitsOf(const LineSettings& s) {
  if (s.stopBits == 0) return ONESTOPBIT;
  if (s.stopBits == 1 && s.dataBits == 5) return ONE5STOPBITS;
  return TWOSTOPBITS;
}

// Raw eight-bit transfer with the settings, no flow control, DTR and RTS
// raised as a terminal's open raises them.
void configure(DCB& dcb, const LineSettings& s) {
  dcb.BaudRate = static_cast<DWORD>(s.baud);
  dcb.ByteSize = s.dataBits;
  dcb.Parity = s.parity;  // NOPARITY, ODDPARITY, EVENPARITY are 0, 1, 2
  dcb.StopBits = stopBitsOf(s);
  dcb.fBinary = TRUE;
  dcb.fParity = s.parity != 0 ? TRUE : FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // An error would otherwise stop every read until it is cleared.
  dcb.fAbortOnError = FALSE;
}

std::string systemText(DWORD error) {
  char text[256];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(error) : message;
}

}  // namespace

bool isStandardRate(std::int32_t baud) { return std::find(kRates.begin(), kRates.end(), baud) != kRates.end(); }

std::string deviceNameOf(std::string_view port) {
  if (port.starts_with("\\\\.\\")) return std::string(port);
  return "\\\\.\\" + std::string(port);
}

std::string openFailureText(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    // Another program has the port: the system refuses every second open.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return "busy: another program has it for its exclusive use";
    default:
      return systemText(error);
  }
}

bool SerialLine::fail(std::string reason) {
  failure_ = std::move(reason);
  return false;
}

bool SerialLine::open(const char* path, const LineSettings& settings) {
  close();
  failure_.clear();
  if (path == nullptr) return fail("no port named");
  if (!isStandardRate(settings.baud)) return fail("unsupported baud rate " + std::to_string(settings.baud));
  if (settings.dataBits < 5 || settings.dataBits > 8 || settings.parity > 2 || settings.stopBits > 2) {
    return fail("the settings are not offered");
  }
  const std::string device = deviceNameOf(path);
  // No sharing: the system keeps the port for this process alone.
  HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(openFailureText(GetLastError()));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(handle) != FILE_TYPE_CHAR || GetCommState(handle, &dcb) == 0) {
    CloseHandle(handle);
    return fail("not a terminal");
  }
  configure(dcb, settings);
  (void)SetupComm(handle, kQueueSize, kQueueSize);
  if (SetCommState(handle, &dcb) == 0 || PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR) == 0) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return fail("the line refuses the settings: " + systemText(error));
  }
  handle_ = handle;
  // Ten bits a character: start, eight data, stop.
  charTime_ = std::chrono::microseconds(10'000'000 / settings.baud + 1);
  return true;
}

void SerialLine::close() {
  readAhead_.clear();
  if (handle_ == nullptr) return;
  CloseHandle(handleOf(handle_));
  handle_ = nullptr;
}

bool SerialLine::limitReads(std::chrono::milliseconds left) {
  COMMTIMEOUTS timeouts{};
  if (left.count() <= 0) {
    // Returns at once with what the driver holds.
    timeouts.ReadIntervalTimeout = MAXDWORD;
  } else {
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::min<long long>(left.count(), MAXDWORD - 1));
  }
  return SetCommTimeouts(handleOf(handle_), &timeouts) != 0;
}

bool SerialLine::write(std::string_view text) {
  if (handle_ == nullptr) return false;
  // The line needs the text's own time; a second beyond it means it is stuck.
  const auto deadline = Clock::now() + std::chrono::seconds(1) + 2 * charTime_ * static_cast<long>(text.size());
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(leftUntil(deadline).count());
  if (SetCommTimeouts(handleOf(handle_), &timeouts) == 0) return false;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), kQueueSize));
    if (WriteFile(handleOf(handle_), text.data(), chunk, &written, nullptr) == 0 || written == 0) return false;
    text.remove_prefix(written);
  }
  // Not FlushFileBuffers: it waits without a limit on a transmitter that is stuck.
  return waitUntilSent([this] { return unsentOf(handleOf(handle_)); }, charTime_, deadline);
}

std::size_t SerialLine::read(std::span<char> buffer, std::int32_t count, char end, std::chrono::milliseconds timeout) {
  if (handle_ == nullptr) return 0;
  const std::size_t limit = count > 0 ? std::min(buffer.size(), static_cast<std::size_t>(count)) : buffer.size();
  const auto deadline = Clock::now() + timeout;
  return readAhead_.read(buffer.first(limit), end, [&](std::span<char> space) { return readLine(space, deadline); });
}

std::size_t SerialLine::readLine(std::span<char> space, Clock::time_point deadline) {
  const auto readFor = [this](std::span<char> into, std::chrono::milliseconds left) -> std::size_t {
    DWORD n = 0;
    if (into.empty() || !limitReads(left) ||
        ReadFile(handleOf(handle_), into.data(), static_cast<DWORD>(into.size()), &n, nullptr) == 0) {
      return 0;
    }
    return n;
  };
  // What the driver holds; else the first character to come (a read of
  // more would wait for all of it), then what came with it.
  if (const std::size_t held = readFor(space, std::chrono::milliseconds(0)); held > 0) return held;
  const std::chrono::milliseconds left = leftUntil(deadline);
  if (left.count() == 0 || readFor(space.first(1), left) == 0) return 0;
  return 1 + readFor(space.subspan(1), std::chrono::milliseconds(0));
}

void SerialLine::purge() {
  readAhead_.clear();
  if (handle_ != nullptr) PurgeComm(handleOf(handle_), PURGE_RXCLEAR);
}

bool SerialLine::setModemLines(int lines, bool on) {
  if (handle_ == nullptr) return false;
  bool done = true;
  if ((lines & kDtrLine) != 0) done = EscapeCommFunction(handleOf(handle_), on ? SETDTR : CLRDTR) != 0 && done;
  if ((lines & kRtsLine) != 0) done = EscapeCommFunction(handleOf(handle_), on ? SETRTS : CLRRTS) != 0 && done;
  return done;
}

}  // namespace kv::rs232
