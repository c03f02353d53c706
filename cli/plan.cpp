/*
 * Estimates a run without starting it: its steps, the traffic they cause and the time that takes.
 * printPlan resolves the part, memory and protocol from their files, finds the frame family by the
 * protocol's name and hands the operations to a Planner. Its step() turns an operation into
 * printed lines, takes the cost from Frames as Wire counts, and line() adds that to the total the
 * footer prints. Flags for started, connected, selected and loaded carry over between operations,
 * so their order decides which preparatory lines appear. The first operation that cannot go on
 * ends the plan with its status.
 */
#include "plan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hardware.h"
#include "image_ranges.h"
#include "numbers.h"
#include "part_files.h"
#include "sync_retries.h"

namespace kvisp {

namespace {

// Ranges are cut into pages of 64 KiB, so an offset inside a page runs from 0 to 0xFFFF.
constexpr std::uint32_t kPage = 0x10000;
// The engine's reading block: 1024 bytes, 8 through the serial-line CAN adapter.
constexpr std::uint32_t kReadBlock = 1024;
// A read through the adapter is planned 8 bytes at a time, so its answer fits one CAN line.
constexpr std::uint32_t kAdapterReadBlock = 8;
// The boot loader's area at the flash's bottom, as the target's configuration
// bytes give it: 512 × 2^n bytes, n from 1 to 7 (or none).
constexpr std::uint32_t kSmallestBootLoader = 1024;
// The area's last byte is then 0xFFFF, so an image that starts at 0x10000 is the first that cannot
// touch it.
constexpr std::uint32_t kLargestBootLoader = 65536;

// KiB is used only when nothing is lost by it: 2048 gives "2 KiB", but 1536 stays "1536 bytes".
std::string bytesText(std::uint64_t n) {
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n / 1024) + " KiB";
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// What goes over the line: characters of a serial line (the CAN adapter's
// included), or bytes of USB transfers.
struct Wire {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  Wire& operator+=(const Wire& o) {
    sent += o.sent;
    received += o.received;
    return *this;
  }
  // Prices a repeated exchange: {15, 3} * 4 is {60, 12}.
  Wire operator*(std::uint64_t n) const { return {sent * n, received * n}; }
  Wire operator+(const Wire& o) const { return {sent + o.sent, received + o.received}; }
};

// The frames of one protocol family, as counted in docs/serial-protocols.md,
// docs/can-protocols.md and docs/usb-protocols.md; the block sizes from the
// protocol file.
class Frames {
 public:
  // serialI and serialS share their frame sizes (the default branches below) and differ in that
  // serialS has no page to select. The echo is a flag of its own, because one of the serialI
  // families echoes too.
  enum class Kind { serialI, serialS, canAdapter, usb };

  // Sizes the protocol file lacks fall back to 128 bytes a program block (1024 over USB) and 16
  // bytes a reply line. Without a "sync" entry the text stays empty and the sync costs nothing.
  Frames(Kind kind, bool echo, const ProtocolFile& protocol) : kind_(kind), echo_(echo) {
    programBlock_ = protocol.number("wfl").value_or(kind == Kind::usb ? 1024 : 128);
    readLine_ = protocol.number("rfl").value_or(16);
    if (const ProtocolEntry* sync = protocol.entry("sync")) syncText_ = sync->text;
  }
  [[nodiscard]] bool paged() const { return kind_ != Kind::serialS; }
  [[nodiscard]] bool usb() const { return kind_ == Kind::usb; }
  // At least 1, because programRange divides by it; a 0 in the protocol file would otherwise be a
  // division by zero.
  [[nodiscard]] std::uint32_t programBlock() const { return std::max<std::uint32_t>(programBlock_, 1); }
  [[nodiscard]] std::uint32_t readBlock() const { return kind_ == Kind::canAdapter ? kAdapterReadBlock : kReadBlock; }
  [[nodiscard]] const std::string& syncText() const { return syncText_; }

  // A short command and its answer ("." CR LF; a CAN reply frame; a status).
  [[nodiscard]] Wire command() const {
    // On the adapter a 4-byte frame goes out (14 characters) and its acknowledgement (2) and a
    // 2-byte reply (10) come back: {14, 12}. A serial line gives {15, 3}, or {15, 18} with the
    // echo.
    switch (kind_) {
      case Kind::canAdapter:
        return canFrame(4) + Wire{0, canLine(2)};
      case Kind::usb:
        return {6, 6};
      default:
        return serial(15, 3);
    }
  }
  // The cost of one block of n data bytes. Serial frames spend two characters a byte on top of 11
  // fixed ones, so 128 bytes are 267 out and 3 in, or 270 in where the family echoes.
  [[nodiscard]] Wire program(std::uint32_t n) const {
    switch (kind_) {
      case Kind::canAdapter:
        return canFrame(n) + Wire{0, canLine(1)};
      case Kind::usb:
        return {32 + 16 + std::uint64_t{n} + 32, 6};  // header, suffix, padding up to a packet; status
      default:
        return serial(11 + 2 * n, 3);
    }
  }
  // The announcement that precedes a page's data frames on the adapter, {16, 10}. The other
  // families have none, so callers can add it without asking for the kind.
  [[nodiscard]] Wire programStart() const {
    return kind_ == Kind::canAdapter ? canFrame(5) + Wire{0, canLine(1)} : Wire{};
  }
  // The cost of one read request for n bytes and the whole of its answer. The request has a fixed
  // size; the answer grows with n.
  [[nodiscard]] Wire read(std::uint32_t n) const {
    switch (kind_) {
      case Kind::canAdapter:
        return canFrame(5) + Wire{0, canLine(std::min<std::uint32_t>(n, 8))} * ((n + 7) / 8);
      case Kind::usb:
        return {32 + 6, std::uint64_t{n} + 6};
      default: {
        // The answer comes as text lines of up to readLine_ bytes, two characters a byte and 7
        // more a line, plus 2 at the end. With 16 bytes a line, 20 bytes are one full line (39)
        // and a rest of 4 (15), so 2 + 39 + 15 = 56. The lower bound of 1 keeps the division
        // valid.
        const std::uint32_t line = std::max<std::uint32_t>(readLine_, 1);
        const std::uint64_t full = n / line;
        const std::uint32_t rest = n % line;
        const std::uint64_t reply = 2 + full * (2 * line + 7) + (rest != 0 ? 2 * rest + 7 : 0);
        return serial(21, reply);
      }
    }
  }
  [[nodiscard]] Wire blankCheck() const {
    switch (kind_) {
      case Kind::canAdapter:
        return canFrame(5) + Wire{0, canLine(0)};
      case Kind::usb:
        return {32 + 6, 6};
      default:
        return serial(21, 3);
    }
  }
  [[nodiscard]] Wire sync() const {
    // One try is counted, with an answer as long as the text itself. The CAN adapter and USB have
    // no sync of this kind.
    if (kind_ == Kind::serialI || kind_ == Kind::serialS) return {syncText_.size(), syncText_.size()};
    return {};
  }

 private:
  // Serial: the frame, its echo where the family echoes, the answer.
  [[nodiscard]] Wire serial(std::uint64_t frame, std::uint64_t answer) const {
    return {frame, (echo_ ? frame : 0) + answer};
  }
  // The adapter's line: "tIIIL" and two digits a byte and CR out, "z" CR back.
  static std::uint64_t canLine(std::uint32_t n) { return 6 + 2 * std::uint64_t{n}; }
  // The 2 received are the adapter's own acknowledgement; a reply from the target is added by the
  // caller as a canLine.
  static Wire canFrame(std::uint32_t n) { return {canLine(n), 2}; }

  Kind kind_;
  bool echo_;
  std::uint32_t programBlock_ = 128;
  std::uint32_t readLine_ = 16;
  std::string syncText_;
};

// The family of a protocol, by its name.
struct Family {
  // Compared with the start of the protocol's name, so whatever follows the prefix does not
  // matter.
  std::string_view prefix;
  Frames::Kind kind;
  bool echo;
  std::uint32_t widenedReads;  // the flash's and EEPROM's reads go out in whole blocks of this (0: as asked)
};
// No prefix here begins another, so the order has no effect; one that did would have to stand
// after the longer one, since the first match is taken.
constexpr std::array kFamilies = {
    Family{"RS232_I00", Frames::Kind::serialI, false, 128}, Family{"RS232_I01", Frames::Kind::serialI, false, 128},
    Family{"RS232_I02", Frames::Kind::serialI, true, 0},    Family{"RS232_S", Frames::Kind::serialS, true, 0},
    Family{"CAN", Frames::Kind::canAdapter, false, 0},      Family{"USB", Frames::Kind::usb, false, 0},
};

// The engine's page windows of a range.
struct Window {
  std::uint32_t page;
  std::uint32_t lo;
  std::uint32_t hi;
};
// Cuts an inclusive range at the page borders: 0x1FFF0 to 0x20010 becomes page 1 from 0xFFF0 to
// 0xFFFF and page 2 from 0 to 0x10. Both ends of a window are inclusive offsets in its page, and
// low must not be above high.
std::vector<Window> windows(std::uint32_t low, std::uint32_t high) {
  std::vector<Window> result;
  for (std::uint32_t page = low / kPage; page <= high / kPage; ++page) {
    const std::uint32_t lo = page == low / kPage ? low % kPage : 0;
    const std::uint32_t hi = page == high / kPage ? high % kPage : kPage - 1;
    result.push_back({page, lo, hi});
  }
  return result;
}

// Walks the operations once and prints as it goes. It keeps references to the options, part,
// memory and frames, which must outlive it, and stopBits() and widenedReads() have to be called
// before plan(), which uses both in its estimates.
class Planner {
 public:
  Planner(const Options& o, const PartFile& part, const PartMemory& memory, std::string protocolName,
          const Frames& frames)
      : o_(o), part_(part), memory_(memory), protocol_(std::move(protocolName)), frames_(frames) {}

  // On a failing step the footer is left out, since a total for a run that stops early would
  // mislead; the lines printed up to there remain.
  ExitCode plan(const std::vector<BoundCommand>& operations) {
    header();
    for (const auto& op : operations) {
      const ExitCode status = step(op);
      if (status != kSuccess) return status;
      if (!op.addedBecause.empty()) more("(kvisp adds it: " + op.addedBecause + ")");
    }
    footer();
    return kSuccess;
  }

 private:
  // The one place where steps are numbered and traffic is totalled, so a cost that does not pass
  // through here is missing from the footer. A step without traffic shows no bracket, and over USB
  // the bracket has no time.
  void line(std::string_view step, const std::string& text, const Wire& wire = {}) {
    total_ += wire;
    std::string cost;
    if (wire.sent + wire.received != 0) {
      cost = "  [" + std::to_string(wire.sent) + " out, " + std::to_string(wire.received) + " in" +
             (timed() ? ", " + seconds(wire) : "") + "]";
    }
    std::printf("%2d %-10.*s %s%s\n", ++number_, static_cast<int>(step.size()), step.data(), text.c_str(),
                cost.c_str());
  }
  // Continues the step above: no number, no cost, and the text starts in the same column as in
  // line().
  static void more(const std::string& text) { std::printf("   %-10s %s\n", "", text.c_str()); }

  [[nodiscard]] bool timed() const { return !frames_.usb(); }
  // A start bit, 8 data bits and the stop bits: 10, or 11 with two stop bits. The protocol's stop
  // bits count on a direct serial line only; the adapter's line is taken at 10.
  [[nodiscard]] unsigned bitsPerCharacter() const { return o_.hardware == "rs232" ? 1 + 8 + stopBits_ : 10; }
  [[nodiscard]] std::string seconds(const Wire& w) const {
    // Both directions are added up as if they took turns on the line. 3840 characters of 10 bits
    // at 38400 baud make "1.00 s"; from 10 seconds on the decimals are dropped.
    const double s = static_cast<double>((w.sent + w.received) * bitsPerCharacter()) / o_.baud;
    std::array<char, 32> t{};
    std::snprintf(t.data(), t.size(), s < 10 ? "%.2f s" : "%.0f s", s);
    return t.data();
  }

  void header() {
    // The port is described only for hardware that takes one; otherwise, or when the hardware is
    // not found, the header says the device is found by its ids.
    const Hardware* h = findHardware(o_.hardware);
    std::printf("kvisp --plan: what this run would do (nothing is started, opened, sent or written)\n");
    std::printf("part %s: %s %s to %s (%s), protocol %s over %s %s\n", part_.name.c_str(), memory_.name.c_str(),
                hexText(part_.baseAddress).c_str(), hexText(part_.baseAddress + memory_.size - 1).c_str(),
                bytesText(memory_.size).c_str(), protocol_.c_str(), o_.hardware.c_str(),
                h != nullptr && h->takesPort ? h->describe(o_).c_str() : "(found by the part's ids)");
  }

  void footer() {
    std::printf("on the wire: about %llu %s out and %llu in", static_cast<unsigned long long>(total_.sent),
                frames_.usb() ? "bytes" : "characters", static_cast<unsigned long long>(total_.received));
    if (timed()) {
      std::printf(", %s at %u baud (%u bits a character), besides the target's own time", seconds(total_).c_str(),
                  o_.baud, bitsPerCharacter());
    } else {
      std::printf("; USB's time is the device's status polls, not a line rate");
    }
    std::printf("\n");
  }

  // start(), connect() and select() build on each other: each calls the one before it and prints
  // its line once, so an operation need only ask for the deepest state it requires.
  void start() {
    if (started_) return;
    started_ = true;
    line("engine", "the engine and its Java host layer; select " + part_.name);
  }

  void connect() {
    start();
    if (connected_) return;
    connected_ = true;
    if (frames_.usb()) {
      line("connect", "open the USB DFU device with the part's ids");
    } else if (o_.hardware == "can-serial") {
      line("connect", "open the adapter on " + o_.port + ", select node " + std::to_string(o_.canNode),
           frames_.command());
    } else {
      // The cost covers a single sync, as if the first try is answered; further tries come on top
      // of the estimate.
      line("connect",
           "open " + o_.port + ", sync \"" + frames_.syncText() + "\" (up to " + std::to_string(kSyncTries) +
               " tries when no answer comes)",
           frames_.sync());
    }
  }

  // Erase and program clear selected_, so the next operation that needs the memory prints and pays
  // for the selection again.
  void select() {
    connect();
    if (selected_) return;
    selected_ = true;
    line("select", "the memory " + memory_.name + " (index " + std::to_string(memory_.index) + ")", frames_.command());
  }

  // Index 0 is the flash; the boot status byte and the boot loader notes depend on it.
  [[nodiscard]] bool flash() const { return memory_.index == 0; }

  // Needs the engine but no connection, so a bad file before any connecting step ends the plan
  // without a connect line. A good file replaces the range known so far, whereas fill widens it.
  ExitCode load(const std::string& path) {
    start();
    if (path == "-") {
      line("load", "standard input, when the run reads it (its range is not known before)");
      // Loaded with no range means "an image, but its extent is unknown"; range() and the steps
      // that use it tell this from "no image at all" by loaded_.
      range_.reset();
      loaded_ = true;
      return kSuccess;
    }
    std::string why;
    const auto r = imageRangeOf(o_, path, part_.baseAddress & 0xFFFFFFFFULL, memory_.size, why);
    if (!r) {
      // The reason is printed as a step of the plan, and the status is the one the run would end
      // with. range_ and loaded_ keep their former values.
      line("load", path + ": the run would stop here: " + why);
      return kFileError;
    }
    range_ = r;
    loaded_ = true;
    line("load",
         path + ": " + hexText(r->low) + " to " + hexText(r->high) + ", " + bytesText(r->dataBytes) + " of data");
    return kSuccess;
  }

  // The range of a verify or read: the file's, else the whole memory.
  [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> range() const {
    // Three cases: a known range is used as it is, an image of unknown extent gives nothing, and
    // no image at all gives offsets 0 to size - 1.
    if (range_) return std::make_pair(range_->low, range_->high);
    if (loaded_) return std::nullopt;
    return std::make_pair(std::uint32_t{0}, memory_.size - 1);
  }

  // Sums the page selections, announcements and data frames of a write, window by window, and
  // prints them as one step.
  void programRange(std::uint32_t low, std::uint32_t high) {
    const std::uint32_t b = frames_.programBlock();
    Wire wire;
    std::string pages;
    std::uint64_t blocks = 0;
    for (const auto& w : windows(low, high)) {
      // Counts the aligned blocks the window touches. With b = 128, offsets 100 to 300 give 300 /
      // 128 - 100 / 128 + 1 = 3 blocks, which the loop below prices as 28, 128 and 45 bytes.
      const std::uint64_t n = w.hi / b - w.lo / b + 1;
      blocks += n;
      pages += (pages.empty() ? "" : "; ") + std::string("page ") + std::to_string(w.page) + ": " + std::to_string(n) +
               " block" + (n == 1 ? "" : "s");
      if (frames_.paged()) wire += frames_.command();
      wire += frames_.programStart();
      // Blocks aligned to the block size: the first and last may be short.
      for (std::uint32_t from = w.lo; from <= w.hi;) {
        const std::uint32_t to = std::min(w.hi, (from / b + 1) * b - 1);
        wire += frames_.program(to - from + 1);
        if (to == 0xFFFF) break;
        from = to + 1;
      }
    }
    if (flash()) wire += frames_.command() * 2;  // the boot status byte, the selection back
    line("program",
         hexText(low) + " to " + hexText(high) + " (" + bytesText(std::uint64_t{high} - low + 1) + ") in " +
             std::to_string(blocks) + " block" + (blocks == 1 ? "" : "s") + " of up to " + bytesText(b) + ": " + pages +
             (flash() ? "; then the boot status byte" : ""),
         wire);
    if (flash()) bootLoaderNote(low);
  }

  // The loader's real size is in the target and not read here, so the note covers the three cases
  // the start address can settle. An image at 0x2000, for example, meets only a loader larger than
  // 8 KiB.
  void bootLoaderNote(std::uint32_t low) {
    if (low >= kLargestBootLoader) {
      more("boot loader: the image starts at " + hexText(low) + ", above the largest boot loader's area (" +
           bytesText(kLargestBootLoader) + "): no overlap");
    } else if (low < kSmallestBootLoader) {
      more("boot loader: the image starts at " + hexText(low) + ", inside any boot loader's area (" +
           bytesText(kSmallestBootLoader) + " to " + bytesText(kLargestBootLoader) +
           " at the flash's bottom, read from the target): unless the target has none, the engine warns that they "
           "overlap, and the verify leaves the area out");
    } else {
      more("boot loader: the image starts at " + hexText(low) +
           ": it overlaps a boot loader larger than that (the size is "
           "read from the target), and the engine then warns");
    }
  }

  // Prices a read or verify. Unlike programRange, the blocks count from the window's start and are
  // not aligned: offsets 100 to 2000 with r = 1024 are read as 100 to 1123 and 1124 to 2000.
  void readRange(std::string_view step, std::uint32_t low, std::uint32_t high, const std::string& what) {
    const std::uint32_t r = frames_.readBlock();
    Wire wire;
    std::uint64_t blocks = 0;
    for (const auto& w : windows(low, high)) {
      if (frames_.paged()) wire += frames_.command();
      for (std::uint64_t from = w.lo; from <= w.hi; from += r) {
        auto to = std::min<std::uint64_t>(from + r - 1, w.hi);
        ++blocks;
        std::uint64_t first = from;
        // Memories 0 and 1 are read in whole units: with 128, a block from 100 to 300 is paid for
        // as 0 to 383. Neighbouring blocks may then share a unit, which counts in both. The cap
        // keeps the end inside the page. The printed range and block count stay as asked.
        if (widenedReads_ != 0 && memory_.index <= 1) {
          first -= first % widenedReads_;
          to = std::min<std::uint64_t>(to - to % widenedReads_ + widenedReads_ - 1, 0xFFFF);
        }
        wire += frames_.read(static_cast<std::uint32_t>(to - first + 1));
      }
    }
    line(step,
         hexText(low) + " to " + hexText(high) + " (" + bytesText(std::uint64_t{high} - low + 1) + ") in " +
             std::to_string(blocks) + " block" + (blocks == 1 ? "" : "s") + " of up to " + bytesText(r) + what,
         wire);
  }

  // Plans one operation by its name. Anything but kSuccess means the run would stop at this point,
  // and the line that says why is already printed.
  ExitCode step(const BoundCommand& op) {
    const std::string& name = op.name();
    const auto& v = op.values;
    if (op.command.standalone) {
      line(name, "a tool: it runs alone, and --plan does not plan it (run it without --plan)");
      return kUsage;
    }
    if (name == "sync") {
      connect();
    } else if (name == "erase") {
      connect();
      line("erase",
           "erase the device (a boot loader's own area stays); read the boot loader's size from the "
           "configuration bytes",
           frames_.command() * 3 + frames_.read(3));
      // The next operation that works on the memory has to select it again.
      selected_ = false;
    } else if (name == "blankcheck") {
      select();
      // One check a page: a 256 KiB memory has 4, which over a paged serial line without echo is
      // (21 + 15) * 4 = 144 characters out and 24 in.
      const auto pages = windows(0, memory_.size - 1).size();
      line("blankcheck",
           "the whole " + memory_.name + ", " + std::to_string(pages) + " page" + (pages == 1 ? "" : "s") +
               (flash() ? " (from the boot loader's end on)" : ""),
           (frames_.blankCheck() + (frames_.paged() ? frames_.command() : Wire{})) * pages);
    } else if (name == "program") {
      select();
      // Without a FILE the range must come from an earlier load or fill.
      if (v.at(0).empty() && !range_) {
        line("program", "the run would stop here: program needs a FILE, or an image that fill or a file set");
        return kUsage;
      }
      if (!v.at(0).empty()) {
        if (const ExitCode s = load(v.at(0)); s != kSuccess) return s;
      }
      if (range_) {
        programRange(range_->low, range_->high);
      } else {
        line("program", "the range standard input fills");
      }
      selected_ = false;
    } else if (name == "verify") {
      if (!v.at(0).empty()) {
        if (const ExitCode s = load(v.at(0)); s != kSuccess) return s;
      }
      // Tested before select(), so a verify with nothing to compare prints no selection. A fill
      // counts as loaded too.
      if (!loaded_) {
        line("verify", "the run would stop here: verify needs a file (verify FILE, or program one before)");
        return kUsage;
      }
      select();
      if (const auto r = range()) {
        readRange("verify", r->first, r->second, ", compared as they come");
      } else {
        line("verify", "the range standard input fills");
      }
    } else if (name == "read") {
      select();
      const std::string out = v.at(0) == "-" ? std::string("standard output") : v.at(0);
      if (const auto r = range()) {
        readRange("read", r->first, r->second, "; written to " + out);
      } else {
        line("read", "the range standard input fills; written to " + out);
      }
    } else if (name == "signature") {
      connect();
      // Four separate one-byte reads with a command before each; on a serial line without echo
      // that is (15 + 21) * 4 = 144 out and (3 + 11) * 4 = 56 in.
      line(name, "read the four identification bytes", (frames_.command() + frames_.read(1)) * 4);
    } else if (name == "read-byte" || name == "write-byte" || name == "fuse") {
      connect();
      line(name,
           std::string(name == "read-byte" ? "read " : "write ") + v.at(0) + (name == "fuse" ? " " + v.at(1) : ""),
           frames_.command() * 3 + frames_.read(1));
    } else if (name == "fill") {
      select();
      line(name, "the image from " + v.at(0) + " to " + v.at(1) + " with " + v.at(2) + " (nothing is sent)");
      // What a later program without a file writes.
      const auto low = hexNumber(v.at(0));
      // Two numbers that do not parse leave the range as it was; the step's line is printed all
      // the same.
      const auto high = hexNumber(v.at(1));
      if (low && high) {
        ImageRange filled{*low, *high, std::uint64_t{*high} - *low + 1};
        if (range_)
          filled = {std::min(range_->low, *low), std::max(range_->high, *high), range_->dataBytes + filled.dataBytes};
        // The result is one span over both parts, gap included: a file at 0x1000 to 0x1FFF and a
        // fill of 0x100 to 0x1FF give 0x100 to 0x1FFF, and a later program without a file is
        // planned over all of it.
        range_ = filled;
        loaded_ = true;
      }
    } else if (name == "serialize") {
      select();
      line(name, "the serial number " + v.at(1) + " into the image at " + v.at(0) + ", then those bytes programmed",
           frames_.command() + frames_.program(16));
    } else if (name == "start") {
      connect();
      // Only the outgoing half of the command is counted, because no answer is expected once the
      // application runs.
      line(name,
           v.at(1) == "1"
               ? "the application, through a reset"
               : "the application at " + (v.at(0).empty() ? "0" : v.at(0)) + "; the boot loader answers no more",
           {frames_.command().sent, 0});
    } else {
      connect();
      // An operation unknown here does not fail the plan; it just adds nothing to the total.
      line(name, "talks to the target; no estimate of its frames");
    }
    return kSuccess;
  }

  const Options& o_;
  const PartFile& part_;
  const PartMemory& memory_;
  std::string protocol_;
  const Frames& frames_;
  unsigned stopBits_ = 1;
  std::uint32_t widenedReads_ = 0;
  int number_ = 0;
  // The sum of the costs given to line(), for the footer.
  Wire total_;
  bool started_ = false;
  bool connected_ = false;
  bool selected_ = false;
  bool loaded_ = false;
  // Inclusive bounds of the image as known so far; read it together with loaded_, since empty has
  // two meanings.
  std::optional<ImageRange> range_;

 public:
  void stopBits(unsigned n) { stopBits_ = n; }
  void widenedReads(std::uint32_t n) { widenedReads_ = n; }
};

// The coarse family for protocolOf(); hardware other than the two named counts as a serial line.
// The finer families in kFamilies are told apart later, by the protocol's full name.
std::string familyOf(const std::string& hardware) {
  if (hardware == "usb") return "USB";
  if (hardware == "can-serial") return "CAN";
  return "RS232";
}

}  // namespace

// Everything is resolved before the header is printed, so a failure here leaves standard output
// empty, puts its reason on standard error and returns kUsage.
ExitCode printPlan(const Options& o, const std::vector<BoundCommand>& operations) {
  std::string why;
  const auto part = readPartFile(o.part, why);
  if (!part) {
    std::fprintf(stderr, "kvisp: --plan: %s\n", why.c_str());
    return kUsage;
  }
  const PartMemory* memory = part->memory(o.memory);
  if (memory == nullptr) {
    std::fprintf(stderr, "kvisp: --plan: %s has no memory %s\n", part->name.c_str(), o.memory.c_str());
    return kUsage;
  }
  const auto protocolName = part->protocolOf(familyOf(o.hardware));
  if (!protocolName) {
    std::string list;
    for (const auto& p : part->protocols) list += (list.empty() ? "" : ", ") + p;
    std::fprintf(stderr, "kvisp: --plan: %s is not reached over %s (its protocols: %s)\n", part->name.c_str(),
                 o.hardware.c_str(), list.c_str());
    return kUsage;
  }
  const auto protocol = readProtocolFile(*protocolName, why);
  if (!protocol) {
    std::fprintf(stderr, "kvisp: --plan: %s\n", why.c_str());
    return kUsage;
  }
  // A part can name a protocol whose frames have no entry in kFamilies; the plan then refuses
  // rather than estimate with the wrong sizes.
  const auto family = std::find_if(kFamilies.begin(), kFamilies.end(),
                                   [&](const Family& f) { return protocolName->starts_with(f.prefix); });
  if (family == kFamilies.end()) {
    std::fprintf(stderr, "kvisp: --plan: kvisp does not know the frames of %s\n", protocolName->c_str());
    return kUsage;
  }
  const Frames frames(family->kind, family->echo, *protocol);
  Planner planner(o, *part, *memory, *protocolName, frames);
  // Any value but 2, or none, counts as one stop bit.
  planner.stopBits(protocol->number("stop_bit").value_or(1) == 2 ? 2 : 1);
  planner.widenedReads(family->widenedReads);
  return planner.plan(operations);
}

}  // namespace kvisp
