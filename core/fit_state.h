#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/enum_words.h"
#include "core/wire_coding.h"

namespace tavrin {

// The outcome of a device's request to fit the host's desktop to its screen.
struct FitState {
  enum class Mode {
    virtual_,  // a virtual display of the asked size is shown (word "virtual")
    mode,      // the real display switched to one of its own modes
    off,       // no fit is in force
  };

  // Reasons given with mode `off`.
  static constexpr std::string_view macReverted = "macReverted";
  static constexpr std::string_view allDisplays = "allDisplays";
  static constexpr std::string_view failed = "failed";
  static constexpr std::string_view notAllowed = "notAllowed";

  Mode mode = Mode::off;
  double width = 0;                     // points; 0 when off
  double height = 0;                    // points; 0 when off
  std::optional<std::string> reason{};  // free text on the wire; absent when the fit went as asked

  bool operator==(const FitState&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("mode", self.mode);
    v("width", self.width);
    v("height", self.height);
    v("reason", self.reason);
  }
};

template <>
struct EnumWords<FitState::Mode> {
  static constexpr std::array<std::string_view, 3> words{"virtual", "mode", "off"};
};

// Why the curtain did not go up; travels as its word in a plain string.
enum class CurtainRefusal { notAllowed, failed };

template <>
struct EnumWords<CurtainRefusal> {
  static constexpr std::array<std::string_view, 2> words{"notAllowed", "failed"};
};

// Why no wake-on-LAN packet went out; travels as its word in a plain string.
enum class WakeRefusal { notAllowed, noNetwork, denied };

template <>
struct EnumWords<WakeRefusal> {
  static constexpr std::array<std::string_view, 3> words{"notAllowed", "noNetwork", "denied"};
};

}  // namespace tavrin
