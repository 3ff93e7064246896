#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/look/appearance.h"
#include "app/look/hand_mark.h"
#include "app/look/palette.h"

namespace qel::app {

// Which of the two looks an appearance matches best; none when it matches
// neither.
enum class AppearanceMatch { none, light, dark };

// The first-run guide's own palette, apart from the desktop's accent and
// controls: three fixed colours and pairs of a light and a dark value.
struct GuideColor {
  // The mark's own colours.
  static constexpr Colour paper = MarkColours::paper;
  static constexpr Colour ink = MarkColours::ink;
  static constexpr Colour yamabuki = MarkColours::yamabuki;

  enum class Role {
    ground,
    heading,
    body,
    secondFill,
    secondText,
    waitFill,
    waitText,
    okFill,
    okText,
    dotOn,
    dotOff,
    card,
    cardText,
    cardSmall,
    switchOff,
    switchOn,
    tsDot,
    tsDotOn,
    menuBar,
    menuGlyph,
    pointer,
  };
  // One colour of two looks, as 24-bit RGB values.
  struct Pair {
    Role role;
    std::string_view name;
    uint32_t light;
    uint32_t dark;
  };
  static constexpr std::array<Pair, 21> pairs{{
      {Role::ground, "ground", 0xFFF8F0, 0x17191F},
      {Role::heading, "heading", 0x17191F, 0xFFF8F0},
      {Role::body, "body", 0x5A5A60, 0xBDB8B1},
      {Role::secondFill, "secondFill", 0xEFE6D8, 0x2E3139},
      {Role::secondText, "secondText", 0x17191F, 0xFFF8F0},
      {Role::waitFill, "waitFill", 0xF1E9DD, 0x262930},
      {Role::waitText, "waitText", 0x5A5A60, 0xBDB8B1},
      {Role::okFill, "okFill", 0xE3F2E8, 0x1C3325},
      {Role::okText, "okText", 0x2E9E5B, 0x4CC27F},
      {Role::dotOn, "dotOn", 0x17191F, 0xFFF8F0},
      // The other pages' dots: darkened (lightened in dark) just far enough
      // to stand out 3:1 from the ground, as every symbol does.
      {Role::dotOff, "dotOff", 0x969087, 0x62656B},
      {Role::card, "card", 0xFFFFFF, 0x23262E},
      {Role::cardText, "cardText", 0x17191F, 0xFFF8F0},
      {Role::cardSmall, "cardSmall", 0x888888, 0x8E8A85},
      {Role::switchOff, "switchOff", 0xD9D2C6, 0x4A4D55},
      {Role::switchOn, "switchOn", 0x34C759, 0x30D158},
      {Role::tsDot, "tsDot", 0xC9C3B8, 0x55585F},
      {Role::tsDotOn, "tsDotOn", 0x17191F, 0xFFF8F0},
      {Role::menuBar, "menuBar", 0xECECEC, 0x2E2F33},
      {Role::menuGlyph, "menuGlyph", 0x222222, 0xF2F2F2},
      {Role::pointer, "pointer", 0x17191F, 0xFFF8F0},
  }};

  // Red in bits 16 to 23, green 8 to 15, blue 0 to 7.
  static constexpr Colour rgb(uint32_t value) {
    return {static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
            static_cast<uint8_t>(value & 0xFF)};
  }
  // Only a best match of the dark look takes the dark value; a match of the
  // light one or none at all takes the light value.
  static constexpr Colour dynamic(uint32_t light, uint32_t dark, AppearanceMatch match) {
    return rgb(match == AppearanceMatch::dark ? dark : light);
  }
  static constexpr Colour of(Role role, AppearanceMatch match) {
    const auto& pair = pairs[static_cast<size_t>(role)];
    return dynamic(pair.light, pair.dark, match);
  }
  // A text of `text`'s colour on `ground`'s, as the look draws every text:
  // moved just far enough to read (the light card's small grey is faint).
  static Colour text(Role text, Role ground, AppearanceMatch match) {
    return readableOn({of(text, match)}, of(ground, match));
  }
};

}  // namespace qel::app
