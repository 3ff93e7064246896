#include "hostkit/display/virtual_display.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/log.h"

namespace qel {

namespace {

struct PrivateClass {
  std::string_view name;
  std::array<std::string_view, 8> selectors;  // empty entries end the list
};

// The classes in the order they are looked up, with what each must answer.
constexpr std::array<PrivateClass, 4> privateClasses{{
    {"CGVirtualDisplayDescriptor",
     {"setName:", "setMaxPixelsWide:", "setMaxPixelsHigh:", "setSizeInMillimeters:", "setProductID:", "setVendorID:",
      "setSerialNum:", "setQueue:"}},
    {"CGVirtualDisplayMode", {"initWithWidth:height:refreshRate:"}},
    {"CGVirtualDisplaySettings", {"setModes:", "setHiDPI:"}},
    {"CGVirtualDisplay", {"initWithDescriptor:", "displayID", "applySettings:"}},
}};

int clampSide(int side) { return std::clamp(side, VirtualDisplay::minSide, VirtualDisplay::maxSide); }

}  // namespace

bool VirtualDisplay::classesFound(platform::DisplayConfiguration& config) {
  for (const auto& entry : privateClasses) {
    const std::string name(entry.name);
    if (!config.hasClass(name)) return false;
    for (auto selector : entry.selectors) {
      if (selector.empty()) break;
      if (!config.answers(name, std::string(selector))) {
        tavrin::Log::info("fit: " + name + " has no " + std::string(selector));
        return false;
      }
    }
  }
  return true;
}

platform::VirtualDisplayDescriptor VirtualDisplay::descriptor() {
  platform::VirtualDisplayDescriptor d;
  d.name = "Tavrin";
  d.maxPixelsWide = 3840;
  d.maxPixelsHigh = 3840;
  // 3840 pixels at 220 pixels per inch.
  d.widthMillimeters = d.heightMillimeters = 3840.0 / 220.0 * 25.4;
  d.vendorID = 21586;
  d.productID = 1;
  d.serialNumber = 1;
  return d;
}

platform::VirtualDisplaySettings VirtualDisplay::settings(int width, int height) {
  return {true, {{clampSide(width), clampSide(height), 60.0}}};
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::make(std::shared_ptr<platform::DisplayConfiguration> config, int width,
                                                     int height, std::string& problem) {
  if (!classesFound(*config)) {
    problem = "noClasses";
    return nullptr;
  }
  auto object = config->makeVirtualDisplay(descriptor());
  if (!object || object->displayID() == 0) {
    problem = "noDisplayID";
    return nullptr;
  }
  std::unique_ptr<VirtualDisplay> display(new VirtualDisplay(std::move(config), std::move(object)));
  if (!display->setMode(width, height)) {
    problem = "settingsRefused";
    return nullptr;
  }
  return display;
}

bool VirtualDisplay::setMode(int width, int height) {
  if (!classesFound(*config_)) return false;
  return display_->applySettings(settings(width, height));
}

}  // namespace qel
