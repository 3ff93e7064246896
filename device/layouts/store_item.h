#pragma once

// One item of the store's gallery: a skin or a ready-made keyboard layout,
// named in Japanese and English, as catalogues carry it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_words.h"
#include "core/wire_coding.h"
#include "device/layouts/custom_layout.h"
#include "device/layouts/key_swap.h"
#include "device/layouts/layout_part.h"
#include "device/layouts/skin_spec.h"

namespace tavrin {

// A text in the two languages the store speaks.
struct StoreText {
  std::string ja;
  std::string en;

  // The Japanese text when the display language is Japanese, else the
  // English one. The display language is the first of the app's preferred
  // localisations, else the first of the user's preferred languages, else
  // "en"; it is Japanese when it begins with "ja" (exactly, small letters).
  const std::string& localized(const std::vector<std::string>& preferredLocalizations,
                               const std::vector<std::string>& preferredLanguages) const;

  bool operator==(const StoreText&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("ja", self.ja);
    v("en", self.en);
  }
};

// The layout of a keyboard item. Unlike the user's stored layouts, all
// three keys are required in a catalogue.
struct StoreLayout {
  CustomLayout::Base base = CustomLayout::Base::macbook;
  KeySwaps swaps;
  std::vector<LayoutPart> parts;

  // A new user layout from this one: fresh ids for it and its parts, the
  // catalogue item and revision it came from, not snapping, not edited.
  CustomLayout customLayout(std::string name, std::string storeItem, int64_t revision) const;

  bool operator==(const StoreLayout&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("base", self.base);
    v("swaps", self.swaps);
    v("parts", self.parts);
  }
};

struct StoreItem {
  enum class Kind { skin, keyboard };

  std::string id;        // the same item across catalogues and revisions
  int64_t revision = 0;  // higher is newer
  StoreText name;
  StoreText blurb;
  std::string added;                      // a date as text ("2026-11-22"), only for ordering
  std::optional<std::string> minVersion;  // the oldest app version that may offer it
  std::optional<SkinSpec> skin;
  std::optional<StoreLayout> layout;

  // A skin item when its skin is valid (the skin wins over a layout); a
  // keyboard item when it has a layout and no skin; else nothing: the store
  // does not offer it.
  std::optional<Kind> kind() const;

  bool operator==(const StoreItem&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("revision", self.revision);
    v("name", self.name);
    v("blurb", self.blurb);
    v("added", self.added);
    v("minVersion", self.minVersion);
    v("skin", self.skin);
    v("layout", self.layout);
  }
};

template <>
struct EnumWords<StoreItem::Kind> {
  static constexpr std::array<std::string_view, 2> words{"skin", "keyboard"};
};

}  // namespace tavrin
