/*
 * Prints the installed parts, either all of them in brief or one in detail. Both printers take
 * names from partNames, load the part with readPartFile and ask hardwareOf and protocolOver how it
 * can be reached. The detailed one also reads the protocol file behind each hardware and tests the
 * given commands against it. An unreadable part is a note in the list, but ends the detailed
 * printout with a failure.
 */
#include "part_list.h"

#include <algorithm>
#include <cstdio>

#include "failure.h"
#include "hardware.h"
#include "host_files.h"
#include "numbers.h"
#include "part_files.h"

namespace kvisp {

namespace {

std::string sizeText(std::uint32_t size) {
  // Only whole multiples are shown in KiB, so no size is rounded: 262144 gives "256 KiB", 1536
  // gives "1536 B".
  if (size >= 1024 && size % 1024 == 0) return std::to_string(size / 1024) + " KiB";
  return std::to_string(size) + " B";
}

// "rs232 (RS232_I01), can-serial (CAN_00)"
std::string reachText(const PartFile& part) {
  std::string text;
  for (const Hardware* h : hardwareOf(part)) {
    text += (text.empty() ? "" : ", ") + std::string(h->name) + " (" + protocolOver(part, *h) + ")";
  }
  // Empty text means that hardwareOf returned nothing; the protocol count shows whether the file
  // lists any at all.
  return text.empty() ? "none kvisp drives (" + std::to_string(part.protocols.size()) + " protocols)" : text;
}

std::string memoriesText(const PartFile& part) {
  std::string text;
  for (const auto& m : part.memories) text += (text.empty() ? "" : ", ") + m.name + " " + sizeText(m.size);
  return text;
}

std::string lackedOperations(const ProtocolFile& protocol, const std::vector<Command>& commands) {
  std::string text;
  for (const auto& c : commands) {
    // A command without a lacks test counts as available over every protocol. With one, a
    // non-empty answer means the operation is missing.
    if (c.lacks && !c.lacks(protocol, {}).empty()) text += (text.empty() ? "" : ", ") + c.name;
  }
  return text;
}

}  // namespace

void printPartList() {
  for (const auto& name : partNames()) {
    std::string why;
    const auto part = readPartFile(name, why);
    std::printf("%s\n", name.c_str());
    // The name is already printed, so a part with an unreadable file still appears, and the loop
    // goes on to the next.
    if (!part) {
      std::printf("  (its file cannot be read: %s)\n", why.c_str());
      continue;
    }
    std::printf("  over %s\n  memories %s\n", reachText(*part).c_str(), memoriesText(*part).c_str());
  }
}

void printPart(const std::string& name, const std::vector<Command>& commands) {
  const auto names = partNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    usageError("unknown part \"" + name + "\"", "kvisp --list-devices lists the installed ones");
  }
  std::string why;
  const auto read = readPartFile(name, why);
  if (!read) {
    std::fprintf(stderr, "kvisp: the part file cannot be used: %s\n", why.c_str());
    throw Exit{kFailure};
  }
  const PartFile& part = *read;
  std::printf("%s\n  protocols: ", part.name.c_str());
  for (std::size_t i = 0; i < part.protocols.size(); ++i)
    std::printf("%s%s", i == 0 ? "" : ", ", part.protocols[i].c_str());
  std::printf("\n  hardware:\n");
  for (const Hardware* h : hardwareOf(part)) {
    const std::string protocolName = protocolOver(part, *h);
    std::string unread;
    const auto protocol = readProtocolFile(protocolName, unread);
    // An unread protocol also leaves this text empty, so the printout below must test protocol
    // first, or it would claim every operation.
    const std::string lacked = protocol ? lackedOperations(*protocol, commands) : "";
    std::printf("    -H %-11s %s, %s\n", std::string(h->name).c_str(), protocolName.c_str(),
                !protocol        ? "its protocol file cannot be read"
                : lacked.empty() ? "every operation"
                                 : ("every operation but " + lacked).c_str());
  }
  std::printf("  memories (-m):\n");
  for (const auto& m : part.memories) {
    // Addresses are offsets within the memory, and the last one is inclusive: a size of 262144
    // prints 0x0 to 0x3FFFF.
    std::printf("    %-14s %-8s memory %d, %s to %s\n", m.name.c_str(), sizeText(m.size).c_str(), m.index,
                hexText(0).c_str(), hexText(m.size - 1).c_str());
  }
  // Zero also stands for a base address that was absent or did not parse, so nothing is printed
  // for it.
  if (part.baseAddress != 0) {
    std::printf("  base address: %s (files hold addresses from it; kvisp's are offsets)\n",
                hexText(static_cast<std::uint32_t>(part.baseAddress), 8).c_str());
  }
  if (part.usbPid != 0) {
    std::printf("  USB: product id %04x, vendor id KVISP_USB_VENDOR_ID (1209 unless set)\n", part.usbPid);
  }
}

}  // namespace kvisp
