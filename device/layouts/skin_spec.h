#pragma once

// The look of the device's panel: colours of the deck, keys, labels, lights,
// trackpad and bar, a few lengths in points, the label weight and the
// appearance it is made for. Skins arrive in store catalogues; this system
// only carries them and checks their colours.

#include <optional>
#include <string>
#include <string_view>

#include "core/wire_coding.h"

namespace tavrin {

struct SkinSpec {
  // A colour's channels, each from 0 to 1.
  struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
    bool operator==(const Rgba&) const = default;
  };

  std::string deck;
  std::optional<std::string> well;
  std::string keyFill;
  std::string keyPressedFill;
  std::string keyActiveFill;
  std::string keyBorder;
  double keyBorderWidth = 0;
  std::string keyActiveBorder;
  double keyRadius = 0;
  std::optional<std::string> keyShadow;
  std::optional<double> keyDepth;
  std::string legend;
  std::string legendDim;
  std::string legendActive;
  std::string lockMark;
  std::string capsLightOff;
  std::string capsLightOn;
  std::string legendWeight;
  std::string trackpadFill;
  std::string trackpadBorder;
  double trackpadBorderWidth = 0;
  std::string trackpadDragBorder;
  double trackpadRadius = 0;
  std::string barTint;
  std::string barActiveTint;
  std::string barActiveFill;
  std::string appearance;

  // A colour text: blanks and tabs around it (never line breaks), an
  // optional "#", then exactly 6 (RRGGBB, opaque) or 8 (RRGGBBAA) characters
  // read as one hex number. The number may carry a "+" (counted in the
  // length) or a "-" when every digit is 0. Nothing for any other text.
  static std::optional<Rgba> rgba(std::string_view text);

  // Whether every colour reads, the optional ones when present. Weights,
  // appearances and lengths are not checked.
  bool isValid() const;

  bool operator==(const SkinSpec&) const = default;

  // The JSON object: one key per field under its name; "well", "keyShadow"
  // and "keyDepth" may be missing or null and are written only when present.
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("deck", self.deck);
    v("well", self.well);
    v("keyFill", self.keyFill);
    v("keyPressedFill", self.keyPressedFill);
    v("keyActiveFill", self.keyActiveFill);
    v("keyBorder", self.keyBorder);
    v("keyBorderWidth", self.keyBorderWidth);
    v("keyActiveBorder", self.keyActiveBorder);
    v("keyRadius", self.keyRadius);
    v("keyShadow", self.keyShadow);
    v("keyDepth", self.keyDepth);
    v("legend", self.legend);
    v("legendDim", self.legendDim);
    v("legendActive", self.legendActive);
    v("lockMark", self.lockMark);
    v("capsLightOff", self.capsLightOff);
    v("capsLightOn", self.capsLightOn);
    v("legendWeight", self.legendWeight);
    v("trackpadFill", self.trackpadFill);
    v("trackpadBorder", self.trackpadBorder);
    v("trackpadBorderWidth", self.trackpadBorderWidth);
    v("trackpadDragBorder", self.trackpadDragBorder);
    v("trackpadRadius", self.trackpadRadius);
    v("barTint", self.barTint);
    v("barActiveTint", self.barActiveTint);
    v("barActiveFill", self.barActiveFill);
    v("appearance", self.appearance);
  }
};

}  // namespace tavrin
