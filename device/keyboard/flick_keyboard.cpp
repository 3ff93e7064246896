#include "device/keyboard/flick_keyboard.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "device/keyboard/mode_rows.h"

namespace tavrin::KeyboardLayouts {
namespace {

constexpr double flickKeyWidth = 1.3;

KeyDef flickCell(const FlickKey& key) { return KeyDef(key.label(), flickKeyWidth, KeyAction::Flick{key}); }

KeyDef kanaCell(std::initializer_list<std::string_view> texts) { return flickCell(FlickKey::kana(texts)); }

// One row: a left-column key, three flick keys, a right-column key.
KeyRow row(KeyDef left, KeyDef a, KeyDef b, KeyDef c, KeyDef right) {
  return KeyRow{std::move(left), std::move(a), std::move(b), std::move(c), std::move(right)};
}

std::vector<KeyRow> buildRows(FlickPage page, bool inputToggle) {
  const bool kana = page == FlickPage::kana;
  const KeyDef advance("→", 1, KeyAction::FlickAdvance{});
  const KeyDef input =
      inputToggle ? KeyDef("あ / A", 1, inputSourceToggle()) : KeyDef("英数", 1, KeyAction::Code{102, false});
  const KeyDef pageKey = kana ? KeyDef("123", 1, KeyAction::FlickPage{FlickPage::numbers})
                              : KeyDef("あいう", 1, KeyAction::FlickPage{FlickPage::kana});
  const KeyDef esc("esc", 1, KeyAction::Code{53, false});
  const KeyDef backspace("⌫", 1, KeyAction::Code{51, true});
  const KeyDef convert(convertKey().label(), 1, KeyAction::Flick{convertKey()});
  const KeyDef enter("⏎", 1, KeyAction::Code{36, true});
  const KeyDef empty("", 1, KeyAction::Spacer{});
  if (kana) {
    return {
        row(advance, kanaCell({"あ", "い", "う", "え", "お"}), kanaCell({"か", "き", "く", "け", "こ"}),
            kanaCell({"さ", "し", "す", "せ", "そ"}), backspace),
        row(input, kanaCell({"た", "ち", "つ", "て", "と"}), kanaCell({"な", "に", "ぬ", "ね", "の"}),
            kanaCell({"は", "ひ", "ふ", "へ", "ほ"}), convert),
        row(pageKey, kanaCell({"ま", "み", "む", "め", "も"}), kanaCell({"や", "「", "ゆ", "」", "よ"}),
            kanaCell({"ら", "り", "る", "れ", "ろ"}), enter),
        row(esc, KeyDef("゛゜小", flickKeyWidth, KeyAction::KanaVariant{}), kanaCell({"わ", "を", "ん", "ー"}),
            flickCell(punctuationKey()), empty),
    };
  }
  return {
      row(advance, kanaCell({"1", "☆", "♪", "→"}), kanaCell({"2", "¥", "$", "€"}), kanaCell({"3", "%", "°", "#"}),
          backspace),
      row(input, kanaCell({"4", "○", "*", "・"}), kanaCell({"5", "+", "×", "÷"}), kanaCell({"6", "<", "=", ">"}),
          convert),
      row(pageKey, kanaCell({"7", "「", "」", ":"}), kanaCell({"8", "〒", "々", "〆"}), kanaCell({"9", "^", "|", "\\"}),
          enter),
      row(esc, kanaCell({"(", ")", "[", "]"}), kanaCell({"0", "〜", "…"}), kanaCell({".", ",", "-", "/"}), empty),
  };
}

}  // namespace

const KeyAction& inputSourceToggle() {
  static const KeyAction action = KeyAction::Combo{49, Modifiers::control};
  return action;
}

const FlickKey& convertKey() {
  static const FlickKey key{FlickOutput::key(49), FlickOutput::key(123), FlickOutput::key(126), FlickOutput::key(124),
                            FlickOutput::key(125)};
  return key;
}

const FlickKey& punctuationKey() {
  static const FlickKey key = FlickKey::kana({"、", "。", "？", "！"});
  return key;
}

const std::vector<KeyRow>& flickRows(FlickPage page, bool inputToggle) {
  // Four fixed variants, built once each.
  static const std::vector<KeyRow> kana = buildRows(FlickPage::kana, false);
  static const std::vector<KeyRow> kanaToggle = buildRows(FlickPage::kana, true);
  static const std::vector<KeyRow> numbers = buildRows(FlickPage::numbers, false);
  static const std::vector<KeyRow> numbersToggle = buildRows(FlickPage::numbers, true);
  if (page == FlickPage::kana) return inputToggle ? kanaToggle : kana;
  return inputToggle ? numbersToggle : numbers;
}

std::vector<PlacedKey> placeFlick(FlickPage page, Size size, bool inputToggle, double maxRowHeight) {
  auto placed = placeRows(flickRows(page, inputToggle), maxRowHeight, size);
  const auto isSpacer = [](const PlacedKey& key) { return key.def.action.is<KeyAction::Spacer>(); };
  const auto enter =
      std::find_if(placed.begin(), placed.end(), [](const PlacedKey& key) { return key.def.label == "⏎"; });
  const auto under = std::find_if(placed.begin(), placed.end(), isSpacer);
  if (enter != placed.end() && under != placed.end()) enter->frame.height = under->frame.maxY() - enter->frame.minY();
  std::erase_if(placed, isSpacer);
  return placed;
}

}  // namespace tavrin::KeyboardLayouts
