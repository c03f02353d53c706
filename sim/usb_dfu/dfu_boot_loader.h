// A simulated DFU boot loader behind the control pipe of a USB device: it
// answers the DFU class requests (download, upload, status, clear status,
// state; anything else stalls), and plays the frames of
// one USB protocol file. Every command it knows comes from that file, so it
// speaks exactly what the shipped file says.
//
// After a download the status tells what became of it: OK, errWRITE for a
// write the protection refuses, errFILE for a read it refuses, errCHECK_ERASED
// for a blank check that found a byte, with its page-relative address queued
// for the next upload (high byte first). Reads queue their bytes for the next
// upload, and the next command drops what is left of them; a command the boot
// loader does not know gives errUNKNOWN.
//
// Thread-safe: the usbfs emulation calls it from umockdev's worker thread
// while a test looks at it from its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/usb_dfu/dfu_requests.h"
#include "sim/memory_map.h"
#include "sim/protocol_table.h"

namespace kv::sim {

// How a family's frames name the memory and the page.
struct DfuFamily {
  bool memoryInFrame;       // USB_DFU_00 and _01: a code in each frame; _02: selected beforehand
  int pageBytes;            // 0: one page; 1: an 8-bit page; 2: a 16-bit page
  std::uint32_t packet;     // program data sit at their address modulo this
  std::size_t headerBytes;  // program header
  std::size_t suffixBytes;  // program suffix
};

class DfuBootLoader {
 public:
  DfuBootLoader(ProtocolTable table, const DfuFamily& family, const MemorySizes& sizes);

  // What the device does with one control request.
  struct Answer {
    bool stall = false;
    std::vector<std::uint8_t> data;  // for a device-to-host request
    bool powerLost = false;          // the device lost its power during the request
  };
  // Timed: `completes` is set to when the request completes, not before
  // (left alone: at once).
  Answer control(const dfu::Setup& setup, std::span<const std::uint8_t> out,
                 std::optional<std::chrono::steady_clock::time_point>& completes);

  // The time of a full-speed device, off until asked for (timed()). A
  // control transfer takes whole 1 ms frames, as many as its stages need at
  // 12 Mbit/s: 45 bytes of the bus's own for a transfer with one data packet
  // (its setup, data and status stages), 13 for each further packet of 64
  // bytes, and the data. A download that programs the flash keeps the device
  // busy for kPageWrite per page of kFlashPage bytes it touches, and the
  // next request completes only after that.
  static constexpr std::chrono::microseconds kFrame{1000};
  static constexpr std::uint32_t kFlashPage = 128;
  static constexpr std::chrono::microseconds kPageWrite{2000};
  void timed(bool on);
  // The frames a control transfer with this much data takes.
  static int framesOf(std::size_t dataBytes);
  // The time the device and its bus were busy, request by request: what the
  // requests would have taken if the host took no time.
  std::chrono::nanoseconds modelled() const;
  Answer control(const dfu::Setup& setup, std::span<const std::uint8_t> out) {
    std::optional<std::chrono::steady_clock::time_point> completes;
    return control(setup, out, completes);
  }

  // Faults told in advance.
  enum class Fault {
    shortUpload,  // the next upload brings one byte less than asked
    noStatus,     // the next status request stalls
    stall,        // the next request of any kind stalls
    silent,       // the next request is never answered (the usbfs side keeps it pending)
    gone,         // the device is unplugged at the next request
    busy,         // the next status request says dfuDNBUSY, to be asked again after 10 ms
  };
  void inject(Fault fault, int count = 1);
  // The same, told once the device has taken `downloads` downloads in all
  // (at once when it has taken them already): the fault plays on the next
  // request after that download.
  void injectAfter(Fault fault, std::size_t downloads, int count = 1);
  // The power goes once `bytes` more bytes have been programmed (see
  // MemoryMap::cutPowerAfter), in the middle of a download, which then fails
  // as for a device unplugged; back, the boot loader starts afresh with
  // what its memories kept.
  void cutPowerAfter(std::size_t bytes);
  void restorePower();
  [[nodiscard]] bool powered() const;
  // Taken by the usbfs side before each request: the fault it must play, if any.
  std::optional<Fault> takeTransportFault();

  // Under the lock.
  template <class Fn>
  auto with(Fn fn) {
    std::lock_guard lock(mutex_);
    return fn(memory_);
  }
  // Every download, as hex text, in order.
  std::vector<std::string> downloads() const;
  // Downloads the boot loader did not know.
  std::vector<std::string> unknown() const;
  // Set by a start command: the text of it.
  std::string started() const;
  std::uint16_t lastDownloadBlock() const;
  // The configuration byte of a number (07 00 NN).
  void setSpecialByte(std::uint8_t number, std::uint8_t value);

 private:
  Answer answerOf(const dfu::Setup& setup, std::span<const std::uint8_t> out);
  void download(const std::vector<std::uint8_t>& bytes, std::uint16_t block);
  bool handle(const std::vector<std::uint8_t>& bytes);
  bool program(const std::vector<std::uint8_t>& bytes, Memory memory);
  void read(Memory memory, std::uint32_t low, std::uint32_t high);
  void blankCheck(Memory memory, std::uint32_t low, std::uint32_t high);
  std::optional<Memory> memoryOfCode(std::uint8_t code, const char* flash, const char* eeprom,
                                     const char* custom) const;
  std::vector<std::uint8_t> bytesOf(std::string_view entry) const;
  bool isEntry(const std::vector<std::uint8_t>& bytes, std::string_view entry) const;
  bool startsWithEntry(const std::vector<std::uint8_t>& bytes, std::string_view entry, std::size_t extra) const;
  std::uint32_t base() const { return page_ << 16; }

  // The completion of a request of this much data that took effect now.
  std::chrono::steady_clock::time_point complete(std::size_t dataBytes, std::uint32_t pagesWritten);

  mutable std::mutex mutex_;
  bool timed_ = false;
  std::chrono::steady_clock::time_point busyUntil_;
  std::chrono::nanoseconds modelled_{0};
  std::uint32_t pagesWritten_ = 0;  // by the request being answered
  ProtocolTable table_;
  DfuFamily family_;
  MemoryMap memory_;
  Memory selected_ = Memory::flash;
  std::uint32_t page_ = 0;
  std::uint8_t status_ = 0;
  std::uint8_t state_ = 2;  // dfuIDLE
  std::deque<std::vector<std::uint8_t>> uploads_;
  std::deque<Fault> faults_;
  struct Scheduled {
    std::size_t downloads;
    Fault fault;
    int count;
  };
  std::vector<Scheduled> scheduled_;
  std::vector<std::string> downloads_;
  std::vector<std::string> unknown_;
  std::string started_;
  std::uint16_t lastBlock_ = 0;
  std::uint8_t special_[256] = {};
};

// The families of the three protocols.
inline constexpr DfuFamily kDfu00{true, 0, 32, 32, 16};
inline constexpr DfuFamily kDfu01{true, 1, 32, 32, 16};
inline constexpr DfuFamily kDfu02{false, 2, 64, 64, 0};

}  // namespace kv::sim
