#include "platform/linux/xi_devices.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "core/bounded_file.h"
#include "core/log.h"
#include "core/wire_coding.h"
#include "platform/aside_file.h"

namespace platform::linux::xi {

namespace {

bool hasProperty(::Display* display, int id, Atom property) {
  int count = 0;
  Atom* properties = XIListProperties(display, id, &count);
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || properties[i] == property;
  if (properties) XFree(properties);
  return found;
}

}  // namespace

bool available(::Display* display, int* opcode) {
  int major = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &major, &event, &error)) return false;
  int versionMajor = 2, versionMinor = 0;
  if (XIQueryVersion(display, &versionMajor, &versionMinor) != Success || versionMajor < 2) return false;
  if (opcode) *opcode = major;
  return true;
}

std::vector<Device> devices(::Display* display) {
  std::vector<Device> found;
  const Atom xtest = XInternAtom(display, "XTEST Device", True);
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    Device device;
    device.id = info[i].deviceid;
    device.name = info[i].name ? info[i].name : "";
    device.enabled = info[i].enabled;
    device.slave = info[i].use == XISlavePointer || info[i].use == XISlaveKeyboard || info[i].use == XIFloatingSlave;
    device.xtest = xtest != None && hasProperty(display, device.id, xtest);
    found.push_back(std::move(device));
  }
  if (info) XIFreeDeviceInfo(info);
  return found;
}

std::vector<Device> blockable(::Display* display) {
  std::vector<Device> found;
  for (auto& device : devices(display)) {
    if (device.enabled && device.slave && !device.xtest) found.push_back(std::move(device));
  }
  return found;
}

bool setEnabled(::Display* display, int id, bool enabled) {
  const Atom property = XInternAtom(display, "Device Enabled", False);
  unsigned char value = enabled ? 1 : 0;
  XIChangeProperty(display, id, property, XA_INTEGER, 8, PropModeReplace, &value, 1);
  XSync(display, False);
  for (const auto& device : devices(display)) {
    if (device.id == id) return device.enabled == enabled;
  }
  return false;
}

std::optional<std::string> encode(const Marker& marker) {
  auto text = tavrin::wire::encode(marker);
  if (text) *text += "\n";
  return text;
}

std::optional<Marker> decode(std::string_view text) {
  auto marker = tavrin::wire::decode<Marker>(text);
  if (!marker) return std::nullopt;
  // Device ids are one byte on the wire; 0 and 1 are the two groups of all devices.
  for (const auto& entry : marker->devices) {
    if (entry.id < 2 || entry.id > 255) return std::nullopt;
  }
  return marker;
}

std::string serverName(std::string_view display) {
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::string(display);
  const auto dot = display.find('.', colon);
  return std::string(display.substr(0, dot));
}

GiveBackResult giveBack(::Display* display, const std::string& displayName, const std::filesystem::path& file) {
  GiveBackResult result;
  // The record names a few devices: anything much larger is not ours.
  constexpr size_t maxMarkerBytes = 64 << 10;
  const auto read = tavrin::BoundedRead::of(file, maxMarkerBytes);
  if (read.outcome == tavrin::BoundedRead::Outcome::missing || read.outcome == tavrin::BoundedRead::Outcome::failed)
    return result;
  const auto marker = read.outcome == tavrin::BoundedRead::Outcome::read ? decode(read.bytes) : std::nullopt;
  if (!marker) {
    const auto aside = keepAside(file);
    tavrin::Log::info("curtain: the record of blocked keys and mouse could not be read; moved it to " +
                      (aside.empty() ? std::string("(nowhere)") : aside.filename().string()));
    if (aside.empty()) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
    result.outcome = GiveBack::unreadable;
    return result;
  }
  if (serverName(marker->display) != serverName(displayName)) {
    tavrin::Log::info("curtain: the record of blocked keys and mouse is of another display; left alone");
    result.outcome = GiveBack::otherDisplay;
    return result;
  }
  const auto now = devices(display);
  for (const auto& entry : marker->devices) {
    bool same = false;
    for (const auto& device : now) same = same || (device.id == entry.id && device.name == entry.name);
    if (!same) {
      ++result.skipped;
      continue;
    }
    if (setEnabled(display, entry.id, true)) ++result.enabled;
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  result.outcome = GiveBack::gaveBack;
  return result;
}

}  // namespace platform::linux::xi
