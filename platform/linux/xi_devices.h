#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _XDisplay Display;

namespace platform::linux {

// The X server's input devices as XInput2 shows them, and switching them on
// and off through their "Device Enabled" property. Errors of the calls
// (a device that went away meanwhile) are swallowed, never fatal. One
// thread per display.
namespace xi {

struct Device {
  int id = 0;
  std::string name;
  bool enabled = false;
  // A slave (attached or floating): a real keyboard, mouse or pad.
  bool slave = false;
  // One of the server's XTest devices, through which programs post input.
  bool xtest = false;
  bool operator==(const Device&) const = default;
};

// Whether the display speaks XInput2; its major opcode through `opcode`.
bool available(Display* display, int* opcode = nullptr);
std::vector<Device> devices(Display* display);
// The devices a block stops: enabled slaves that are no XTest device.
std::vector<Device> blockable(Display* display);
// Sets "Device Enabled"; false when the server refused (or the device is
// gone).
bool setEnabled(Display* display, int id, bool enabled);

// What a block took away, written before the first device is switched off
// and removed once everything is back, so that whoever finds it after a
// run that ended (its guard, or the next start) can give it back.
struct Marker {
  std::string display;
  struct Entry {
    int id = 0;
    std::string name;
    bool operator==(const Entry&) const = default;
    template <class Self, class V>
    static void wireFields(Self& self, V& v) {
      v("id", self.id);
      v("name", self.name);
    }
  };
  std::vector<Entry> devices;
  bool operator==(const Marker&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("display", self.display);
    v("devices", self.devices);
  }
};

// Nothing when a name is no UTF-8 text.
std::optional<std::string> encode(const Marker& marker);
// Nothing for text that is not a marker, or names a device id that cannot
// be one.
std::optional<Marker> decode(std::string_view text);
// The display's name without its screen number: ":1.0" and ":1" are one
// server.
std::string serverName(std::string_view display);

// What giving back a marker came to.
enum class GiveBack {
  noMarker,
  unreadable,    // renamed aside
  otherDisplay,  // left where it is for a run on that display
  gaveBack,      // the devices that still bear their names are enabled again
};
struct GiveBackResult {
  GiveBack outcome = GiveBack::noMarker;
  // Devices enabled again; ids now bearing another name were skipped.
  int enabled = 0;
  int skipped = 0;
};
// Reads the marker at `file`, gives back its devices on `display` (whose
// name is `displayName`) and removes it. Logs what it could not use.
GiveBackResult giveBack(Display* display, const std::string& displayName, const std::filesystem::path& file);

}  // namespace xi
}  // namespace platform::linux
