#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_services.h"

namespace platform {

// One mode a display can show.
struct DisplayMode {
  int width = 0;  // points
  int height = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  double refreshRate = 0;
  // Whether the desktop may be shown in it (some modes exist only for
  // other uses, such as television output).
  bool usableForDesktop = true;
  // The backend's own handle of the mode.
  uint64_t handle = 0;
  bool operator==(const DisplayMode&) const = default;
};

// What a virtual display is made from.
struct VirtualDisplayDescriptor {
  std::string name;
  int maxPixelsWide = 0;
  int maxPixelsHigh = 0;
  double widthMillimeters = 0;
  double heightMillimeters = 0;
  uint32_t vendorID = 0;
  uint32_t productID = 0;
  uint32_t serialNumber = 0;
};

struct VirtualDisplayMode {
  int width = 0;  // points
  int height = 0;
  double refreshRate = 0;
  bool operator==(const VirtualDisplayMode&) const = default;
};

struct VirtualDisplaySettings {
  bool hiDPI = false;
  std::vector<VirtualDisplayMode> modes;
  bool operator==(const VirtualDisplaySettings&) const = default;
};

// A virtual display made by the system. It exists while this object lives:
// dropping it makes the display disappear.
class VirtualDisplayObject {
 public:
  virtual ~VirtualDisplayObject() = default;
  // The system's id of the display; 0 when it gave none.
  virtual DisplayID displayID() const = 0;
  // Whether the system took the settings.
  virtual bool applySettings(const VirtualDisplaySettings& settings) = 0;
};

// How long a completed configuration lasts.
enum class ConfigureOption : int {
  forAppOnly = 0,  // until this application quits
  forSession = 1,  // for the rest of the user's login
};

// One display configuration: the changes take effect together on
// complete(), or not at all on cancel(). Statuses are 0 for success and the
// system's error code otherwise. Dropping an uncompleted configuration
// cancels it.
class DisplayConfigTransaction {
 public:
  virtual ~DisplayConfigTransaction() = default;
  virtual int configureMode(DisplayID display, const DisplayMode& mode) = 0;
  // Makes `display` mirror `source`; source 0 ends its mirroring.
  virtual int configureMirror(DisplayID display, DisplayID source) = 0;
  virtual int complete(ConfigureOption option) = 0;
  virtual void cancel() = 0;
};

// The system's display configuration, and its private virtual-display
// classes, which are looked up by name at run time and may be missing.
class DisplayConfiguration {
 public:
  virtual ~DisplayConfiguration() = default;

  // Whether displays' modes can be changed here at all (a fit can then
  // take hold); false where the screen is fixed, such as the synthetic one.
  virtual bool changesModes() = 0;
  // Whether the class of that name exists.
  virtual bool hasClass(const std::string& className) = 0;
  // Whether instances of the class answer the selector.
  virtual bool answers(const std::string& className, const std::string& selector) = 0;
  // Makes a virtual display from the descriptor; its id is 0 when the
  // system gave none. Only after the classes were found complete.
  virtual std::unique_ptr<VirtualDisplayObject> makeVirtualDisplay(const VirtualDisplayDescriptor& descriptor) = 0;

  // Every mode of the display, duplicate low-resolution ones included, in
  // the system's order; empty for an unknown display.
  virtual std::vector<DisplayMode> modes(DisplayID display) = 0;
  virtual std::optional<DisplayMode> currentMode(DisplayID display) = 0;
  // Nothing when a configuration cannot be begun.
  virtual std::unique_ptr<DisplayConfigTransaction> begin() = 0;
  // Gives every display back the configuration it had before this
  // application changed it.
  virtual void restorePermanentConfiguration() = 0;
};

}  // namespace platform
