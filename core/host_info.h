#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_words.h"
#include "core/host_network.h"
#include "core/host_os.h"
#include "core/input_vocabulary.h"
#include "core/wire_coding.h"

namespace tavrin {

// Optional features a host may offer, each a word in `HostInfo::actions`.
enum class HostFeature { curtain, wake, armWake };

template <>
struct EnumWords<HostFeature> {
  static constexpr std::array<std::string_view, 3> words{"curtain", "wake", "armWake"};
};

// One display that the host can show.
struct DisplayInfo {
  uint32_t id = 0;
  double width = 0;   // points
  double height = 0;  // points
  bool isMain = false;
  bool isBuiltIn = false;

  bool operator==(const DisplayInfo&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("width", self.width);
    v("height", self.height);
    v("isMain", self.isMain);
    v("isBuiltIn", self.isBuiltIn);
  }
};

// What a host tells the device about the machine it controls.
struct HostInfo {
  // The word in `actions` that offers fitting the desktop to the device.
  static constexpr std::string_view fitDesktop = "fitDesktop";
  // The word in `actions` that offers every display side by side.
  static constexpr std::string_view allDisplays = "allDisplays";

  double displayWidth = 0;  // points of what the picture shows
  double displayHeight = 0;
  bool accessibilityTrusted = false;
  KeyboardLayoutKind keyboard = KeyboardLayoutKind::us;
  std::optional<std::vector<DisplayInfo>> displays{};
  std::optional<uint32_t> displayID{};  // ClientHello::allDisplays when all are shown
  std::optional<std::vector<std::string>> actions{};
  std::optional<std::string> os{};  // a HostOS word, but free text on the wire
  std::optional<HostNetwork> network{};
  std::optional<bool> wakeArmed{};
  std::optional<bool> laptop{};

  // Without an action list, a host offers the five original actions.
  bool supports(SystemAction action) const;
  bool supports(HostFeature feature) const;
  bool canFit() const;
  std::optional<HostOS> hostOS() const;

  bool operator==(const HostInfo&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("displayWidth", self.displayWidth);
    v("displayHeight", self.displayHeight);
    v("accessibilityTrusted", self.accessibilityTrusted);
    v("keyboard", self.keyboard);
    v("displays", self.displays);
    v("displayID", self.displayID);
    v("actions", self.actions);
    v("os", self.os);
    v("network", self.network);
    v("wakeArmed", self.wakeArmed);
    v("laptop", self.laptop);
  }

 private:
  bool offers(std::string_view word) const;
};

}  // namespace tavrin
