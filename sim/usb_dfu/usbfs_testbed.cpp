/*
 * Plays the kernel's usbfs for simulated DFU devices placed in a umockdev testbed. Adding a device
 * writes its sysfs description and ties its node to onIoctl, which receives the ioctls a client
 * makes on it. A submitted control URB is answered during the submit, by the fixed string
 * descriptors or by the boot loader model, then waits in the node's done queue until a reap hands
 * it back. An unanswered URB waits in a second list until the host discards it. The node's mutex
 * guards both queues, the model pointer and the unplugged state.
 */
#include "sim/usb_dfu/usbfs_testbed.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kv::sim {

namespace {

constexpr std::size_t kSetupBytes = 8;

// Two digits per byte, high nibble first: 0x0B gives "0b".
std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

// The standard requests a device answers itself: its string descriptors.
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kStringDescriptor = 3;

// Returns nullopt for whatever is not a GET_DESCRIPTOR for a string, which sends the request on to
// the model. The low byte of the value is the string index; an index above 3 stalls.
std::optional<DfuBootLoader::Answer> standardRequest(const UsbIdentity& identity, const dfu::Setup& setup) {
  if (setup.requestType != 0x80 || setup.request != kGetDescriptor || (setup.value >> 8) != kStringDescriptor) {
    return std::nullopt;
  }
  std::string text;
  switch (setup.value & 0xFF) {
    case 0:
      // String 0 is the list of languages: four bytes in all, with the single entry 0x0409 (US
      // English), low byte first.
      return DfuBootLoader::Answer{false, {4, kStringDescriptor, 0x09, 0x04}};
    case 1:
      text = "KvJniIsp";
      break;
    case 2:
      text = "Simulated DFU boot loader";
      break;
    case 3:
      text = identity.serial;
      break;
    default:
      return DfuBootLoader::Answer{true, {}};
  }
  // The length counts this two-byte header and two bytes per character: "KvJniIsp" gives 2 + 2 * 8
  // = 18. It must fit one byte, so a text, the serial included, can have at most 126 characters.
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), kStringDescriptor};
  for (const char c : text) d.insert(d.end(), {static_cast<std::uint8_t>(c), 0});
  return DfuBootLoader::Answer{false, d};
}

// Low byte first, as USB descriptors want it: 0x0110 is stored as 10 01.
void put16(std::vector<std::uint8_t>& d, std::uint16_t v) {
  d.push_back(static_cast<std::uint8_t>(v));
  d.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A reference to umockdev's copy of client memory.
struct DataRef {
  UMockdevIoctlData* data = nullptr;
  DataRef() = default;
  explicit DataRef(UMockdevIoctlData* d)
      : data(d != nullptr ? static_cast<UMockdevIoctlData*>(g_object_ref(d)) : nullptr) {}
  DataRef(const DataRef&) = delete;
  DataRef& operator=(const DataRef&) = delete;
  // The source is left null, so that its destructor does not drop the reference a second time.
  DataRef(DataRef&& other) noexcept : data(other.data) { other.data = nullptr; }
  // Swapping hands the old reference to the source, whose destructor releases it.
  DataRef& operator=(DataRef&& other) noexcept {
    std::swap(data, other.data);
    return *this;
  }
  ~DataRef() {
    if (data != nullptr) g_object_unref(data);
  }
};

}  // namespace

// One device node and what its usbfs holds: the URBs ready to be reaped and
// those the device never answers (until they are discarded).
struct Node {
  UsbIdentity identity;
  std::shared_ptr<DfuBootLoader> model;
  UMockdevIoctlBase* handler = nullptr;
  // Taken before the model's own lock, never the other way round: submit and onIoctl call the
  // model while they hold it.
  std::mutex mutex;
  std::deque<DataRef> done;
  std::list<DataRef> silent;
  // Makes calls fail with ENODEV, except that URBs already in done can still be reaped.
  bool gone = false;
  bool powerLost = false;  // gone with its power: back when a host opens it again
};

// Decides whether add() may reuse a node: the descriptors and serial are already written into the
// testbed, so a device that differs in them cannot take its place.
bool sameIdentity(const UsbIdentity& a, const UsbIdentity& b) {
  return a.vendor == b.vendor && a.product == b.product && a.bus == b.bus && a.address == b.address &&
         a.transferSize == b.transferSize && a.serial == b.serial && a.dfuInterface == b.dfuInterface;
}

struct UsbfsTestbed::State {
  UMockdevTestbed* testbed = nullptr;
  // A list, because the ioctl signal keeps a pointer to its Node: adding another device must not
  // move the earlier ones.
  std::list<Node> nodes;
};

namespace {

usbdevfs_urb* urbOf(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

void complete(UMockdevIoctlClient* client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

// A control URB answered by the model.
void submit(Node& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  GError* error = nullptr;
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
  if (urbData == nullptr) {
    g_clear_error(&error);
    return complete(client, -1, EFAULT);
  }
  usbdevfs_urb* urb = urbOf(urbData);
  // The buffer of a control URB starts with the 8-byte setup packet, so a shorter one cannot hold
  // a request.
  if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < static_cast<int>(kSetupBytes)) {
    return complete(client, -1, EINVAL);
  }
  UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                          static_cast<gsize>(urb->buffer_length), &error);
  if (buffer == nullptr) {
    g_clear_error(&error);
    return complete(client, -1, EFAULT);
  }
  urb = urbOf(urbData);
  const std::uint8_t* b = buffer->data;
  const dfu::Setup setup{b[0], b[1], static_cast<std::uint16_t>(b[2] | (b[3] << 8)),
                         static_cast<std::uint16_t>(b[4] | (b[5] << 8)),
                         static_cast<std::uint16_t>(b[6] | (b[7] << 8))};
  const std::size_t room = static_cast<std::size_t>(urb->buffer_length) - kSetupBytes;
  // The data stage is limited by both the setup's length and the buffer: a 14-byte buffer leaves
  // room for 6, so a request for 8 gets at most 6.
  const std::size_t wanted = std::min<std::size_t>(setup.length, room);

  std::shared_ptr<DfuBootLoader> model;
  {
    // The shared pointer is copied under the lock, so the model stays alive even if add() replaces
    // it meanwhile.
    std::lock_guard lock(node.mutex);
    model = node.model;
  }
  // Asked for each control URB that could be read, string descriptor requests included, so a
  // silence or an unplugging can also fall on one of those.
  const auto fault = model->takeTransportFault();
  std::lock_guard lock(node.mutex);
  if (node.gone) return complete(client, -1, ENODEV);
  if (fault == DfuBootLoader::Fault::gone) {
    // Unplugged while the request is on its way: it ends as the kernel ends
    // it, and every later call fails.
    node.gone = true;
    // The submit itself succeeds; the host learns of the loss from this status when it reaps the
    // URB.
    urb->status = -ESHUTDOWN;
    urb->actual_length = 0;
    node.done.emplace_back(urbData);
    return complete(client, 0, 0);
  }
  if (fault == DfuBootLoader::Fault::silent) {
    // The submit succeeds but nothing enters done, so the host finds nothing to reap for this URB
    // until it discards it.
    node.silent.emplace_back(urbData);
    return complete(client, 0, 0);
  }
  const bool in = (setup.requestType & 0x80) != 0;
  auto standard = standardRequest(node.identity, setup);
  std::optional<std::chrono::steady_clock::time_point> completes;
  // A string descriptor bypasses the model and leaves `completes` unset, so it takes no simulated
  // time. Data from the host start right after the setup packet.
  const auto answer = standard ? std::move(*standard)
                               : model->control(setup,
                                                in ? std::span<const std::uint8_t>{}
                                                   : std::span<const std::uint8_t>(buffer->data + kSetupBytes, wanted),
                                                completes);
  // A timed device: the transfer ends when its frames (and any flash write
  // before it) are over.
  if (completes) std::this_thread::sleep_until(*completes);
  // The node's lock is still held through the wait above, so a reap or a replacement by add() on
  // this node waits for the transfer to end.
  if (answer.powerLost) {
    // The request the power went in ends as an unplugging does.
    node.gone = true;
    node.powerLost = true;
    urb->status = -ESHUTDOWN;
    urb->actual_length = 0;
  } else if (answer.stall) {
    // usbfs reports a stalled endpoint as EPIPE in the URB's status, not as a failed ioctl.
    urb->status = -EPIPE;
    urb->actual_length = 0;
  } else if (in) {
    // The model may bring fewer bytes than asked, as for a short upload, and actual_length tells
    // the host so. It counts the data only, without the setup packet.
    const std::size_t n = std::min(answer.data.size(), wanted);
    std::copy_n(answer.data.begin(), n, buffer->data + kSetupBytes);
    urb->status = 0;
    urb->actual_length = static_cast<int>(n);
  } else {
    urb->status = 0;
    urb->actual_length = static_cast<int>(wanted);
  }
  node.done.emplace_back(urbData);
  complete(client, 0, 0);
}

void reap(Node& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  DataRef urb;
  {
    std::lock_guard lock(node.mutex);
    // ENODEV comes only once done is empty, so a host still gets the URB that was under way when
    // the device went.
    if (node.done.empty()) return complete(client, -1, node.gone ? ENODEV : EAGAIN);
    urb = std::move(node.done.front());
    node.done.pop_front();
  }
  GError* error = nullptr;
  // The argument points to a pointer in the client; it receives the client's own address of the
  // URB, by which the host recognises its transfer.
  UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
  if (slot == nullptr || !umockdev_ioctl_data_set_ptr(slot, 0, urb.data)) {
    g_clear_error(&error);
    return complete(client, -1, EFAULT);
  }
  complete(client, 0, 0);
}

// A URB the device never answered, given up by the host: reaped as discarded.
void discard(Node& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  // Here the argument is the URB's address itself, compared below with the client address
  // remembered for each silent URB.
  unsigned long address = 0;
  std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
  std::lock_guard lock(node.mutex);
  for (auto it = node.silent.begin(); it != node.silent.end(); ++it) {
    if (it->data->client_addr != address) continue;
    urbOf(it->data)->status = -ENOENT;
    urbOf(it->data)->actual_length = 0;
    // A discarded URB must still be reaped, so it moves to done. Erasing ends the iterator's life,
    // hence the return straight after.
    node.done.push_back(std::move(*it));
    node.silent.erase(it);
    return complete(client, 0, 0);
  }
  // Not among the silent ones: it was already completed or never submitted, and there is nothing
  // to cancel.
  complete(client, -1, EINVAL);
}

// Each path completes the client's call once and returns TRUE, which tells umockdev that the ioctl
// has been handled.
gboolean onIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer user) {
  Node& node = *static_cast<Node*>(user);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Reaping comes before the check for an unplugged device, which would otherwise hide the URBs
  // that tell of the unplugging.
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    reap(node, client, arg);
    return TRUE;
  }
  {
    // The lock ends with this block because submit and discard take the same non-recursive mutex
    // themselves.
    std::lock_guard lock(node.mutex);
    // A host opening the device finds it powered again (a person plugged it
    // in, or switched it on).
    if (node.powerLost && (request == USBDEVFS_GET_CAPABILITIES || request == USBDEVFS_CLAIMINTERFACE)) {
      node.model->restorePower();
      node.gone = false;
      node.powerLost = false;
    }
    if (node.gone) {
      complete(client, -1, ENODEV);
      return TRUE;
    }
  }
  GError* error = nullptr;
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), &error);
      if (caps == nullptr) {
        g_clear_error(&error);
        complete(client, -1, EFAULT);
        break;
      }
      // No optional usbfs capability is offered.
      std::memset(caps->data, 0, sizeof(std::uint32_t));
      complete(client, 0, 0);
      break;
    }
    // These succeed without leaving a trace: a submit does not check that the interface was
    // claimed.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
      complete(client, 0, 0);
      break;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      // No kernel driver holds the interface.
      complete(client, -1, ENODATA);
      break;
    case USBDEVFS_SUBMITURB:
      submit(node, client, arg);
      break;
    case USBDEVFS_DISCARDURB:
      discard(node, client, arg);
      break;
    default:
      complete(client, -1, ENOTTY);
      break;
  }
  return TRUE;
}

}  // namespace

// The device descriptor followed by the whole configuration, as sysfs shows them. The
// configuration's total length of 27 is 9 for itself, 9 for the interface and 9 for the functional
// descriptor, and must follow any change to them.
std::vector<std::uint8_t> usbDescriptors(const UsbIdentity& identity) {
  std::vector<std::uint8_t> d{18, 1, 0x00, 0x02, 0, 0, 0, 64};
  put16(d, identity.vendor);
  put16(d, identity.product);
  put16(d, 0x0100);
  // Manufacturer, product and serial are strings 1, 2 and 3, the indices standardRequest answers;
  // the last 1 is the number of configurations.
  d.insert(d.end(), {1, 2, 3, 1});
  // Configuration 1 with one interface, and its DFU functional descriptor
  // (can download and upload, will detach; DFU 1.1).
  d.insert(d.end(), {9, 2, 27, 0, 1, 1, 0, 0x80, 50});
  // No endpoints, since DFU uses the control pipe alone. Without dfuInterface the interface shows
  // the vendor-specific class 0xFF instead of DFU's 0xFE with subclass 1.
  d.insert(d.end(), {9, 4, 0, 0, 0, static_cast<std::uint8_t>(identity.dfuInterface ? 0xFE : 0xFF),
                     static_cast<std::uint8_t>(identity.dfuInterface ? 0x01 : 0x00), 2, 0});
  d.insert(d.end(), {9, 0x21, 0x0B, 0xFF, 0x00});
  put16(d, identity.transferSize);
  put16(d, 0x0110);
  return d;
}

UsbfsTestbed::UsbfsTestbed() : state_(std::make_unique<State>()) {
  if (!available()) throw std::runtime_error("umockdev's preload library is not loaded");
  state_->testbed = umockdev_testbed_new();
}

UsbfsTestbed::~UsbfsTestbed() {
  // The testbed first: it lets go of the handlers and removes its files.
  if (state_->testbed != nullptr) g_object_unref(state_->testbed);
  for (auto& node : state_->nodes) {
    if (node.handler != nullptr) g_object_unref(node.handler);
  }
}

// Looks only at the environment, and for a part of the name, so a full path or a list of several
// libraries matches too.
bool UsbfsTestbed::available() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

void UsbfsTestbed::add(const UsbIdentity& identity, std::shared_ptr<DfuBootLoader> model) {
  // Plugging the same device in again keeps its testbed entry and handler and only swaps the
  // model.
  for (Node& existing : state_->nodes) {
    if (existing.identity.bus != identity.bus || existing.identity.address != identity.address) continue;
    if (!sameIdentity(existing.identity, identity)) {
      throw std::invalid_argument("another device is plugged in at that bus and address");
    }
    std::lock_guard lock(existing.mutex);
    existing.model = std::move(model);
    // URBs left from the previous model are dropped, so the new session cannot reap them.
    existing.done.clear();
    existing.silent.clear();
    existing.gone = false;
    existing.powerLost = false;
    return;
  }
  // Bus 1, address 2 gives "bus/usb/001/002".
  char node[64];
  std::snprintf(node, sizeof node, "bus/usb/%03u/%03u", identity.bus, identity.address);
  char name[32];
  std::snprintf(name, sizeof name, "%u-%u", identity.bus, identity.address);
  std::string description = std::string("P: /devices/kvisp/usb") + std::to_string(identity.bus) + "/" + name + "\n";
  description += std::string("N: ") + node + "\n";
  description += std::string("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/") + node + "\n";
  // The escaped \n belongs to the attribute's value, as sysfs values end in a newline; the real
  // one ends the line of the description.
  description += "A: busnum=" + std::to_string(identity.bus) + "\\n\n";
  description += "A: devnum=" + std::to_string(identity.address) + "\\n\n";
  description += "A: speed=480\\n\nA: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\n";
  description += "A: serial=" + identity.serial + "\\n\n";
  char ids[64];
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", identity.vendor, identity.product);
  description += ids;
  description += "H: descriptors=" + hexOf(usbDescriptors(identity)) + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(state_->testbed, description.c_str(), &error)) {
    // The message is copied first, because clearing the error frees it.
    const std::string why = error != nullptr ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("umockdev refused the device: " + why);
  }
  // Built in place and filled in before the handler is attached, since from then on onIoctl may
  // use it.
  Node& added = state_->nodes.emplace_back();
  added.identity = identity;
  added.model = std::move(model);
  added.handler = umockdev_ioctl_base_new();
  g_signal_connect(added.handler, "handle-ioctl", G_CALLBACK(onIoctl), &added);
  if (!umockdev_testbed_attach_ioctl(state_->testbed, (std::string("/dev/") + node).c_str(), added.handler, &error)) {
    const std::string why = error != nullptr ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("umockdev cannot emulate " + std::string(node) + ": " + why);
  }
}

}  // namespace kv::sim
