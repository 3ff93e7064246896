#pragma once

#include "app/look/desktop_words.h"
#include "app/look/palette.h"
#include "core/rect.h"

namespace qel::app {

// What a cover shows, whatever draws it: the mark and two lines of text,
// centred one above the other on a dark ground.
struct CoverLook {
  static constexpr Colour ground = Palette::sumi;
  static constexpr Colour ink = Palette::inkOnSumi;
  static constexpr auto titleText = joined(DesktopWords::thisComputer, "は Tavrin で使われています");
  static constexpr const char* title = titleText.c_str();
  static constexpr const char* note = "画面は隠しています";
  // Pixel sizes; the note is drawn at this opacity.
  static constexpr int titlePixels = 22;
  static constexpr int notePixels = 14;
  static constexpr double noteOpacity = 0.6;
  static constexpr tavrin::Size markSize{64, 58};
  static constexpr double spacing = 18;

  struct Placement {
    tavrin::Rect mark;
    tavrin::Rect title;
    tavrin::Rect note;
    bool operator==(const Placement&) const = default;
  };
  // Where the three go in a window of `window`, given the sizes the two
  // texts take: a stack centred both ways, each item centred across it.
  // A window too small for the stack cuts it evenly at both ends.
  static Placement place(tavrin::Size window, tavrin::Size titleSize, tavrin::Size noteSize);
};

}  // namespace qel::app
