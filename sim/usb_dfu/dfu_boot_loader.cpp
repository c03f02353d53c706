/*
 * Plays the device side of USB DFU control requests, recognising commands by comparing them with
 * entries of a protocol table. control takes the lock and calls answerOf; a download block goes on
 * through download to handle, which programs, selects, erases or queues an answer. Results come
 * back through shared state: status_ and state_ are reported by a later getStatus, while data
 * waits in uploads_ for upload requests. Injected faults wait in faults_ and act only from its
 * front, so their order matters. The helpers under control take no lock of their own and rely on
 * the one it holds.
 */
#include "sim/usb_dfu/dfu_boot_loader.h"

#include <algorithm>

#include "sim/serial_boot_loader.h"

namespace kv::sim {

namespace {

// bStatus and bState values of the DFU class.
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kErrFile = 0x02;
constexpr std::uint8_t kErrWrite = 0x03;
constexpr std::uint8_t kErrCheckErased = 0x05;
constexpr std::uint8_t kErrUnknown = 0x0E;
constexpr std::uint8_t kStateIdle = 2;
constexpr std::uint8_t kStateDownloadBusy = 4;
constexpr std::uint8_t kStateDownloadIdle = 5;
constexpr std::uint8_t kStateError = 10;

std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

// Reads the high byte first: 0x12, 0x34 gives 0x1234. There is no bounds check, so the caller must
// know that at + 1 is inside the vector.
std::uint16_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

DfuBootLoader::DfuBootLoader(ProtocolTable table, const DfuFamily& family, const MemorySizes& sizes)
    : table_(std::move(table)), family_(family), memory_(sizes) {}

void DfuBootLoader::inject(Fault fault, int count) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) faults_.push_back(fault);
}

// The threshold counts all downloads since construction, not those from this call on. If it is
// already reached the faults are queued at once; otherwise they wait in scheduled_ until download
// reaches that number.
void DfuBootLoader::injectAfter(Fault fault, std::size_t downloads, int count) {
  std::lock_guard lock(mutex_);
  if (downloads <= downloads_.size()) {
    faults_.insert(faults_.end(), static_cast<std::size_t>(std::max(count, 0)), fault);
    return;
  }
  scheduled_.push_back({downloads, fault, count});
}

void DfuBootLoader::cutPowerAfter(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  memory_.cutPowerAfter(bytes);
}

// Resets the protocol state and drops pending uploads and queued faults. The download history, the
// scheduled faults and the special bytes stay, so thresholds given to injectAfter go on counting
// across a power cycle.
void DfuBootLoader::restorePower() {
  std::lock_guard lock(mutex_);
  memory_.restorePower();
  selected_ = Memory::flash;
  page_ = 0;
  status_ = kOk;
  state_ = kStateIdle;
  uploads_.clear();
  faults_.clear();
}

bool DfuBootLoader::powered() const {
  std::lock_guard lock(mutex_);
  return memory_.powered();
}

// Looks at the front of the queue only: a stall queued ahead of a silent fault holds the latter
// back until answerOf has used up the stall.
std::optional<DfuBootLoader::Fault> DfuBootLoader::takeTransportFault() {
  std::lock_guard lock(mutex_);
  if (faults_.empty() || (faults_.front() != Fault::silent && faults_.front() != Fault::gone)) return std::nullopt;
  const Fault fault = faults_.front();
  faults_.pop_front();
  return fault;
}

// Returns a copy made under the lock, so the caller can go through it while further requests
// extend the list.
std::vector<std::string> DfuBootLoader::downloads() const {
  std::lock_guard lock(mutex_);
  return downloads_;
}

std::vector<std::string> DfuBootLoader::unknown() const {
  std::lock_guard lock(mutex_);
  return unknown_;
}

std::string DfuBootLoader::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::uint16_t DfuBootLoader::lastDownloadBlock() const {
  std::lock_guard lock(mutex_);
  return lastBlock_;
}

void DfuBootLoader::setSpecialByte(std::uint8_t number, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  special_[number] = value;
}

void DfuBootLoader::timed(bool on) {
  std::lock_guard lock(mutex_);
  timed_ = on;
}

// Both divisions round up. No data still counts as one packet: 45 bytes, one frame of 1500. For
// 2048 bytes there are 32 packets, so 45 + 2048 + 13 * 31 = 2496 bytes, which take two frames.
int DfuBootLoader::framesOf(std::size_t dataBytes) {
  constexpr std::size_t kOwnBytes = 45;
  constexpr std::size_t kPerFurtherPacket = 13;
  constexpr std::size_t kPacket = 64;
  constexpr std::size_t kBytesPerFrame = 12'000'000 / 8 / 1000;
  const std::size_t packets = std::max<std::size_t>(1, (dataBytes + kPacket - 1) / kPacket);
  const std::size_t bytes = kOwnBytes + dataBytes + kPerFurtherPacket * (packets - 1);
  return static_cast<int>((bytes + kBytesPerFrame - 1) / kBytesPerFrame);
}

std::chrono::nanoseconds DfuBootLoader::modelled() const {
  std::lock_guard lock(mutex_);
  return modelled_;
}

// Returns when the transfer ends, without the page writing that follows it. That writing is kept
// in busyUntil_ and delays the next request instead, so a host sees its block accepted before the
// flash is finished.
std::chrono::steady_clock::time_point DfuBootLoader::complete(std::size_t dataBytes, std::uint32_t pagesWritten) {
  const auto now = std::chrono::steady_clock::now();
  // A request that comes while the flash is still being written waits for it.
  const auto start = std::max(now, busyUntil_);
  const auto transfer = kFrame * framesOf(dataBytes);
  const auto done = start + transfer;
  const auto writing = kPageWrite * static_cast<int>(pagesWritten);
  busyUntil_ = done + writing;
  // With a host that takes no time, every wait for the flash is whole.
  modelled_ += transfer + writing;
  return done;
}

DfuBootLoader::Answer DfuBootLoader::control(const dfu::Setup& setup, std::span<const std::uint8_t> out,
                                             std::optional<std::chrono::steady_clock::time_point>& completes) {
  std::lock_guard lock(mutex_);
  // Cleared for each request, so that only pages programmed by this one are charged; a refused or
  // unknown command leaves it at zero.
  pagesWritten_ = 0;
  Answer answer = answerOf(setup, out);
  if (timed_) {
    // The top bit of the request type means device to host, so the data stage is the answer there
    // and the received block otherwise.
    const std::size_t data = (setup.requestType & 0x80) != 0 ? answer.data.size() : out.size();
    completes = complete(data, pagesWritten_);
  }
  return answer;
}

// A fault is used up only when it is at the front and the matching request comes. A noStatus fault
// therefore stays through downloads and uploads until a getStatus, and keeps back whatever is
// queued behind it.
DfuBootLoader::Answer DfuBootLoader::answerOf(const dfu::Setup& setup, std::span<const std::uint8_t> out) {
  const auto takeFault = [&](Fault fault) {
    if (faults_.empty() || faults_.front() != fault) return false;
    faults_.pop_front();
    return true;
  };
  if (takeFault(Fault::stall)) return {true, {}};
  const auto request = dfu::requestOf(setup);
  if (!request) return {true, {}};
  switch (*request) {
    case dfu::Request::download:
      download(std::vector<std::uint8_t>(out.begin(), out.end()), setup.value);
      // The power is looked at after the block was handled, because its own writes may be what
      // used up the bytes allowed before the cut.
      return {false, {}, !memory_.powered()};
    case dfu::Request::upload: {
      std::vector<std::uint8_t> data;
      if (!uploads_.empty()) {
        auto& front = uploads_.front();
        // An answer longer than the request is handed out in pieces: 100 queued bytes asked for 64
        // at a time come as 64 and then 36. Only an emptied answer leaves the queue; with nothing
        // queued the upload returns no data.
        const std::size_t n = std::min<std::size_t>(front.size(), setup.length);
        data.assign(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty()) uploads_.pop_front();
      }
      // The fault is used up even if there is no data to shorten. The dropped byte has already
      // left the queue, so a later upload does not bring it.
      if (takeFault(Fault::shortUpload) && !data.empty()) data.pop_back();
      return {false, data};
    }
    case dfu::Request::getStatus:
      if (takeFault(Fault::noStatus)) return {true, {}};
      // Reports a busy download with a poll timeout of 10 ms, low byte first. The stored state_ is
      // not touched, so the next getStatus without a fault gives the real result.
      if (takeFault(Fault::busy)) return {false, {kOk, 10, 0, 0, kStateDownloadBusy, 0}};
      return {false, {status_, 0, 0, 0, state_, 0}};
    case dfu::Request::clearStatus:
    case dfu::Request::abort:
      // Only the status and state are reset. Queued uploads survive, so a host can clear an error
      // or leave the download state and then still fetch the answer.
      status_ = kOk;
      state_ = kStateIdle;
      return {};
    case dfu::Request::getState:
      return {false, {state_}};
    case dfu::Request::detach:
      return {};
  }
  return {true, {}};
}

// Records the block before acting on it, so even an unknown or refused command appears in the
// history and counts towards scheduled faults.
void DfuBootLoader::download(const std::vector<std::uint8_t>& bytes, std::uint16_t block) {
  lastBlock_ = block;
  downloads_.push_back(hexOf(bytes));
  for (auto it = scheduled_.begin(); it != scheduled_.end();) {
    // Equality is enough: the count grows by one per download, and injectAfter schedules only
    // numbers still ahead, so none is jumped over.
    if (it->downloads != downloads_.size()) {
      ++it;
      continue;
    }
    // answerOf has already passed its stall check for this download, so the new faults act on the
    // requests that follow it.
    faults_.insert(faults_.end(), static_cast<std::size_t>(std::max(it->count, 0)), it->fault);
    it = scheduled_.erase(it);
  }
  // Every block starts from a good status; the handlers below overwrite it only to report a
  // refusal or a finding.
  status_ = kOk;
  state_ = bytes.empty() ? kStateIdle : kStateDownloadIdle;
  if (bytes.empty()) return;  // the end of a download
  // A command supersedes what an earlier one left to upload: a host that
  // gave up on an answer never gets it as the next command's.
  uploads_.clear();
  // False means the command was not recognised. A command that is known but refused returns true
  // with status_ set, and so is not listed as unknown.
  if (!handle(bytes)) {
    unknown_.push_back(downloads_.back());
    status_ = kErrUnknown;
  }
  if (status_ != kOk) state_ = kStateError;
}

// A missing entry and one that does not decode both give an empty vector. Callers must treat empty
// as no match, since an empty prefix would otherwise fit any command.
std::vector<std::uint8_t> DfuBootLoader::bytesOf(std::string_view entry) const {
  const auto found = table_.find(entry);
  if (!found) return {};
  const auto bytes = dfu::decodeFrame(found->text, found->text.size());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

bool DfuBootLoader::isEntry(const std::vector<std::uint8_t>& bytes, std::string_view entry) const {
  const auto expected = bytesOf(entry);
  return !expected.empty() && expected == bytes;
}

// The length must be exactly the entry plus `extra` bytes; this also keeps std::equal from running
// past the end of a short command.
bool DfuBootLoader::startsWithEntry(const std::vector<std::uint8_t>& bytes, std::string_view entry,
                                    std::size_t extra) const {
  const auto expected = bytesOf(entry);
  return !expected.empty() && bytes.size() == expected.size() + extra &&
         std::equal(expected.begin(), expected.end(), bytes.begin());
}

std::optional<Memory> DfuBootLoader::memoryOfCode(std::uint8_t code, const char* flash, const char* eeprom,
                                                  const char* custom) const {
  const std::vector<std::uint8_t> one{code};
  if (isEntry(one, flash)) return Memory::flash;
  if (isEntry(one, eeprom)) return Memory::eeprom;
  if (isEntry(one, custom)) return Memory::custom;
  return std::nullopt;
}

// Tries the command forms in a fixed order: program frames, six-byte reads and blank checks, page
// selection, the table's named entries, then erase and start. Anything that reaches the end is
// unknown.
bool DfuBootLoader::handle(const std::vector<std::uint8_t>& bytes) {
  // Program frames.
  if (family_.memoryInFrame) {
    const auto start = bytesOf("program_start_byte");
    // program reads words at offsets 2 and 4 without checking, so this length test protects them
    // only while headerBytes is at least 6.
    if (start.size() == 1 && bytes.size() >= family_.headerBytes && bytes[0] == start[0]) {
      const auto memory = memoryOfCode(bytes[1], "progFlashByte", "progEepromByte", "progCustomByte");
      // A frame with the start byte is settled here: an unknown memory code or a malformed frame
      // returns false without trying the later forms.
      return memory && program(bytes, *memory);
    }
  } else {
    const auto start = bytesOf("program_start");
    if (!start.empty() && bytes.size() >= family_.headerBytes &&
        std::equal(start.begin(), start.end(), bytes.begin())) {
      // This family's frames name no memory, so the data goes to the one chosen by the last select
      // command, or to flash after power is restored.
      return program(bytes, selected_);
    }
  }
  // Reads and blank checks: the command, then low and high.
  if (bytes.size() == 6) {
    const auto low = word(bytes, 2);
    const auto high = word(bytes, 4);
    const std::vector<std::uint8_t> command(bytes.begin(), bytes.begin() + 2);
    const auto read = bytesOf("read_memory");
    if (family_.memoryInFrame && read.size() == 2 && bytes[0] == read[0]) {
      const auto memory = memoryOfCode(bytes[1], "read_flash_byte", "read_eeprom_byte", "read_custom_byte");
      if (!memory) return false;
      this->read(*memory, low, high);
      return true;
    }
    if (!family_.memoryInFrame && command == read) {
      this->read(selected_, low, high);
      return true;
    }
    if (family_.memoryInFrame && (isEntry(command, "blank_check_flash") || isEntry(command, "blank_check_eeprom"))) {
      blankCheck(isEntry(command, "blank_check_flash") ? Memory::flash : Memory::eeprom, low, high);
      return true;
    }
    if (!family_.memoryInFrame && isEntry(command, "blank_check")) {
      blankCheck(selected_, low, high);
      return true;
    }
  }
  // Page selection: the entry's first three bytes, then the page.
  const auto page = bytesOf("select_memory_page");
  // The page sits at offset 3, after the compared prefix. The equal sizes, at least five, make
  // both bytes of a two-byte page readable: 0x01, 0x02 selects page 0x0102.
  if (family_.pageBytes > 0 && page.size() >= 5 && bytes.size() == page.size() &&
      std::equal(page.begin(), page.begin() + 3, bytes.begin())) {
    page_ = family_.pageBytes == 1 ? bytes[3] : word(bytes, 3);
    return true;
  }
  for (const auto& [name, entry] : table_.entries()) {
    // The page entry shares this prefix but its last byte is no memory index, hence the exclusion.
    if (name.starts_with("select_memory_") && name != "select_memory_page" && isEntry(bytes, name)) {
      const auto memory = memoryOfIndex(bytes.back());
      if (!memory) return false;
      selected_ = *memory;
      return true;
    }
    if (name.starts_with("set_security_level_") && isEntry(bytes, name)) {
      // The level is the last character of the entry's name: "set_security_level_2" gives 2.
      const std::uint8_t code = MemoryMap::levelCode(name.back() - '0');
      // Puts the code in both halves of the byte and sets the top bit of each half; a code of 2
      // would be stored as 0xAA.
      memory_.program(Memory::security, 0, static_cast<std::uint8_t>(code | (code << 4) | 0x88));
      return true;
    }
    // Configuration bytes: read (07 00 NN) or written with a value and a checksum.
    if (name.starts_with("read_") && bytes.size() == 3 && isEntry(bytes, name)) {
      uploads_.push_back({special_[bytes[2]]});
      return true;
    }
    if (name.starts_with("prog_") && startsWithEntry(bytes, name, 2)) {
      special_[bytes[2]] = bytes[3];
      return true;
    }
  }
  if (isEntry(bytes, "erase")) {
    // Only level 3 refuses an erase; at levels 1 and 2 it still goes through although writes are
    // refused.
    if (memory_.protectionLevel(Memory::flash) >= 3) {
      status_ = kErrWrite;
    } else {
      memory_.eraseFlash();
    }
    return true;
  }
  // The start is only recorded, with its trailing address bytes, for started() to report; nothing
  // is run.
  if (startsWithEntry(bytes, "startAppliWithReset", 2) || startsWithEntry(bytes, "startAppliWithoutReset", 4)) {
    started_ = hexOf(bytes);
    return true;
  }
  return false;
}

// Returns false for a frame whose shape is wrong, which makes it unknown, and true once the shape
// is right, even if protection then refuses the write.
bool DfuBootLoader::program(const std::vector<std::uint8_t>& bytes, Memory memory) {
  const auto low = word(bytes, 2);
  const auto high = word(bytes, 4);
  if (high < low) return false;
  // The data is padded to its place within a packet. With a packet of 64, low = 0x0045 leaves 69 %
  // 64 = 5 padding bytes after the header.
  const std::size_t first = family_.headerBytes + low % family_.packet;
  // Both ends are included: 0x0000 to 0x007F is 128 bytes. Widening first keeps a full 0x0000 to
  // 0xFFFF range from becoming zero in 16 bits.
  const std::size_t count = std::size_t{high} - low + 1;
  // This exact size must be checked before the code below, whose iterators and bytes[first + i]
  // rely on it.
  if (bytes.size() != first + count + family_.suffixBytes) return false;
  // The rest of the header after the two addresses, the padding and the suffix must all be zero.
  if (!std::all_of(bytes.begin() + 6, bytes.begin() + static_cast<std::ptrdiff_t>(first),
                   [](std::uint8_t b) { return b == 0; }) ||
      !std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(family_.suffixBytes), bytes.end(),
                   [](std::uint8_t b) { return b == 0; })) {
    return false;
  }
  if (memory_.protectionLevel(memory) >= 1) {
    status_ = kErrWrite;
    return true;
  }
  // Only flash addresses are moved by base(); the other memories are addressed directly by the
  // 16-bit value.
  const std::uint32_t base = memory == Memory::flash ? this->base() : 0;
  for (std::size_t i = 0; i < count; ++i)
    memory_.program(memory, base + low + static_cast<std::uint32_t>(i), bytes[first + i]);
  // Counts the pages touched, not the bytes: with 128-byte pages, 0x0070 to 0x0090 crosses one
  // boundary and counts as 2.
  pagesWritten_ = (std::uint32_t{high} / kFlashPage) - (std::uint32_t{low} / kFlashPage) + 1;
  return true;
}

void DfuBootLoader::read(Memory memory, std::uint32_t low, std::uint32_t high) {
  if (memory_.protectionLevel(memory) >= 2) {
    status_ = kErrFile;
    return;
  }
  const std::uint32_t base = memory == Memory::flash ? this->base() : 0;
  std::vector<std::uint8_t> data;
  // The 32-bit counter lets the loop end when high is 0xFFFF. An address the memory cannot supply
  // reads as 0xFF, and a range with high below low queues an empty answer.
  for (std::uint32_t a = low; a <= high; ++a) data.push_back(memory_.read(memory, base + a).value_or(0xFF));
  uploads_.push_back(std::move(data));
}

void DfuBootLoader::blankCheck(Memory memory, std::uint32_t low, std::uint32_t high) {
  if (memory_.protectionLevel(memory) >= 2) {
    status_ = kErrFile;
    return;
  }
  const std::uint32_t base = memory == Memory::flash ? this->base() : 0;
  const auto found = memory_.firstNonBlank(memory, base + low, base + high);
  // A blank range leaves the status good and queues nothing, so the host learns the result from
  // getStatus alone.
  if (!found) return;
  status_ = kErrCheckErased;
  // The address is given relative to the base, as the host sent it, high byte first: with a base
  // of 0x10000, a find at 0x10234 is uploaded as 02 34.
  const std::uint32_t at = *found - base;
  uploads_.push_back({static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at)});
}

}  // namespace kv::sim
