#include "device/layouts/store_starter.h"

#include <string>
#include <utility>

#include "device/layouts/fresh_id.h"

namespace tavrin::StoreStarter {
namespace {

constexpr std::string_view added = "2026-11-22";

StoreItem item(std::string id, int64_t revision, StoreText name, StoreText blurb) {
  return StoreItem{std::move(id), revision, std::move(name), std::move(blurb), std::string(added), {}, {}, {}};
}

StoreItem skinItem(std::string id, StoreText name, StoreText blurb, SkinSpec skin) {
  StoreItem result = item(std::move(id), 1, std::move(name), std::move(blurb));
  result.skin = std::move(skin);
  return result;
}

StoreItem keyboardItem(std::string id, int64_t revision, StoreText name, StoreText blurb, StoreLayout layout) {
  StoreItem result = item(std::move(id), revision, std::move(name), std::move(blurb));
  result.layout = std::move(layout);
  return result;
}

// Fields in the record's order: deck, well, key fill, pressed, active,
// border, border width, active border, radius, shadow, depth, legend, dim,
// active legend, lock mark, caps light off and on, weight, trackpad fill,
// border, border width, drag border, radius, bar tint, active tint, active
// fill, appearance.
std::vector<StoreItem> skins() {
  return {
      skinItem("skin.snow", {"スノー", "Snow"},
               {"白いキーと銀色の台。明るい机に", "White keys on silver, for a bright desk"},
               SkinSpec{"#E6E7EA",   "#D9DADE", "#FFFFFF", "#E9EAED", "#CFE0FF", "#00000000", 0,
                        "#0A84FFB3", 5,         "#BFC1C7", 1.5,       "#1D1D1F", "#5A5A60",   "#0A58CA",
                        "#0A84FF",   "#D0D2D6", "#34C759", "regular", "#DCDDE1", "#C7C9CE",   0.5,
                        "#0A84FF",   12,        "#8A8C93", "#1D1D1F", "#FFFFFF", "light"}),
      skinItem("skin.terminal", {"ターミナル", "Terminal"},
               {"黒地に緑の文字。昔の端末のように", "Green on black, like an old terminal"},
               SkinSpec{"#0A0F0A", std::nullopt, "#0F1A10",    "#183A1C", "#1E5A26", "#1F3B22", 1,         "#39FF6A",
                        3,         std::nullopt, std::nullopt, "#39FF6A", "#2DBF54", "#B6FFC8", "#39FF6A", "#1F3B22",
                        "#39FF6A", "medium",     "#0C140D",    "#1F3B22", 1,         "#39FF6A", 8,         "#2DBF54",
                        "#39FF6A", "#183A1C",    "dark"}),
      skinItem("skin.retro", {"レトロベージュ", "Retro Beige"},
               {"90年代の机の上の、厚いベージュのキー", "Thick beige keys from a 90s desk"},
               SkinSpec{"#CFC6B0",   "#BDB39B", "#E9E1CC", "#D6CCB2", "#7A6F5A", "#00000000", 0,
                        "#00000000", 3,         "#9C927B", 2.5,       "#3B362C", "#6A6252",   "#F3EEE0",
                        "#C8553D",   "#BDB39B", "#C8553D", "medium",  "#C2B9A2", "#9C927B",   0.5,
                        "#C8553D",   6,         "#7D7563", "#3B362C", "#E9E1CC", "light"}),
      skinItem("skin.sakura", {"さくら", "Sakura"}, {"淡い桜色の、丸いキー", "Soft cherry-blossom pink, rounded keys"},
               SkinSpec{"#F6E4E8",   "#EFD3DA", "#FFF7F9", "#F8DDE4", "#E58FA6", "#00000000", 0,
                        "#00000000", 7,         "#E2B9C4", 1.5,       "#6B3A48", "#9A6676",   "#FFFFFF",
                        "#D9607F",   "#EFD3DA", "#D9607F", "regular", "#F1D9DF", "#E2B9C4",   0.5,
                        "#D9607F",   16,        "#A77584", "#6B3A48", "#FFF7F9", "light"}),
      skinItem("skin.deepsea", {"深海", "Deep Sea"}, {"紺の台に、水色に光る文字", "Navy with glowing aqua legends"},
               SkinSpec{"#0B1D2E",   "#081624", "#10283E", "#173957", "#1E6F8F", "#00000000", 0,
                        "#3FD8FFB3", 6,         "#040B13", 1.5,       "#BFEFFF", "#8FC7DB",   "#FFFFFF",
                        "#3FD8FF",   "#1C3F5E", "#3FD8FF", "regular", "#0E2337", "#1C3F5E",   0.5,
                        "#3FD8FF",   14,        "#6F9DB5", "#BFEFFF", "#173957", "dark"}),
  };
}

LayoutPart part(LayoutPart::Kind kind, Rect frame) { return LayoutPart{freshId(), std::move(kind), frame}; }

LayoutPart key(uint16_t code, Rect frame) { return part(LayoutPart::Key{KeySwap::Key{code}}, frame); }

LayoutPart combo(uint16_t code, Modifiers modifiers, Rect frame) {
  return part(LayoutPart::Key{KeySwap::Combo{code, modifiers}}, frame);
}

LayoutPart trackpad(Rect frame) { return part(LayoutPart::Trackpad{true}, frame); }

StoreLayout blank(std::vector<LayoutPart> parts) {
  return StoreLayout{CustomLayout::Base::blank, {}, std::move(parts)};
}

// Key codes are the Mac's virtual key codes.
std::vector<StoreItem> keyboards() {
  using Scroll = LayoutPart::Scroll;
  using Button = LayoutPart::Button;
  const Modifiers command = Modifiers::command;
  return {
      keyboardItem("kb.numpad", 2, {"テンキー", "Number Pad"},
                   {"数字のキーと大きなトラックパッド。表計算に", "Digits and a big trackpad, for spreadsheets"},
                   blank({
                       part(LayoutPart::NumberPad{}, {0, 0, 0.5, 0.75}),
                       trackpad({0.5, 0, 0.5, 0.75}),
                       key(48, {0.125, 0.75, 0.125, 0.25}),   // tab
                       key(123, {0.25, 0.75, 0.125, 0.25}),   // left arrow
                       key(124, {0.375, 0.75, 0.125, 0.25}),  // right arrow
                       part(Scroll{ScrollAxis::horizontal}, {0.5, 0.75, 0.375, 0.25}),
                   })),
      keyboardItem(
          "kb.present", 2, {"プレゼン", "Presenter"},
          {"大きな前へ・次へと、指し示すトラックパッド", "Big back and next keys, and a trackpad to point"},
          blank({
              key(123, {0, 0, 0.25, 0.5}),          // left arrow
              key(124, {0.25, 0, 0.25, 0.5}),       // right arrow
              key(53, {0, 0.5, 0.125, 0.25}),       // escape
              key(49, {0.125, 0.5, 0.375, 0.25}),   // space
              key(11, {0.125, 0.75, 0.125, 0.25}),  // B
              key(36, {0.25, 0.75, 0.25, 0.25}),    // return
              trackpad({0.5, 0, 0.5, 0.75}), combo(35, {Modifiers::option, command}, {0.5, 0.75, 0.375, 0.25}),  // P
          })),
      keyboardItem("kb.video", 2, {"動画編集", "Video Editing"},
                   {"J・K・L で再生、I・O で範囲、⌘B で切る。横のスクロールで送る",
                    "J K L to play, I O to mark, ⌘B to cut, a strip to scrub"},
                   blank({
                       key(38, {0, 0, 0.125, 0.25}),                                    // J
                       key(40, {0.125, 0, 0.125, 0.25}),                                // K
                       key(37, {0.25, 0, 0.125, 0.25}),                                 // L
                       key(34, {0.375, 0, 0.125, 0.25}),                                // I
                       key(31, {0.5, 0, 0.125, 0.25}),                                  // O
                       combo(11, command, {0.625, 0, 0.125, 0.25}),                     // B
                       combo(6, command, {0.75, 0, 0.125, 0.25}),                       // Z
                       combo(6, {Modifiers::shift, command}, {0.875, 0, 0.125, 0.25}),  // Z
                       part(LayoutPart::Arrows{}, {0, 0.25, 0.375, 0.5}),
                       part(Scroll{ScrollAxis::horizontal}, {0.375, 0.25, 0.625, 0.25}),
                       key(49, {0.125, 0.75, 0.25, 0.25}),                                              // space
                       trackpad({0.375, 0.5, 0.5, 0.5}), combo(1, command, {0.875, 0.5, 0.125, 0.25}),  // S
                   })),
      keyboardItem(
          "kb.trackball", 2, {"トラックボール", "Trackball"},
          {"はじいて転がすボールと、左・中・右のボタン",
           "A ball to flick and roll, with left, middle and right buttons"},
          blank({
              part(LayoutPart::Trackball{}, {0, 0, 0.5, 0.75}),
              part(Scroll{ScrollAxis::vertical}, {0.5, 0, 0.125, 0.75}),
              part(Button{MouseButton::left}, {0.125, 0.75, 0.125, 0.25}),
              part(Button{MouseButton::middle}, {0.25, 0.75, 0.125, 0.25}),
              part(Button{MouseButton::right}, {0.375, 0.75, 0.25, 0.25}),
              part(LayoutPart::Arrows{}, {0.625, 0, 0.375, 0.5}), key(53, {0.625, 0.5, 0.125, 0.25}),  // escape
              key(36, {0.75, 0.5, 0.125, 0.25}),                                                       // return
              key(51, {0.875, 0.5, 0.125, 0.25}),                                                      // delete
              key(49, {0.625, 0.75, 0.25, 0.25}),                                                      // space
          })),
      keyboardItem("kb.caps-control", 1, {"caps を control に", "Caps as Control"},
                   {"MacBook の並びのまま、caps lock を control に", "The MacBook keys with caps lock as control"},
                   StoreLayout{CustomLayout::Base::macbook, KeyboardLayouts::swaps(QuickSwap::capsToControl), {}}),
  };
}

StoreCatalog build() {
  StoreCatalog catalog{1, skins()};
  for (auto& keyboard : keyboards()) catalog.items.push_back(std::move(keyboard));
  return catalog;
}

}  // namespace

const StoreCatalog& catalog() {
  // A function-local static: concurrent first uses wait for one build.
  static const StoreCatalog built = build();
  return built;
}

}  // namespace tavrin::StoreStarter
