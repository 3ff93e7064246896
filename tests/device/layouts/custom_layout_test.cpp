#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "device/keyboard/keyboard_layouts.h"
#include "device/keyboard/shortcut_keys.h"
#include "device/layouts/custom_layout.h"

namespace tavrin {
namespace custom_layout_test {

constexpr auto us = KeyboardLayoutKind::us;
constexpr auto jis = KeyboardLayoutKind::jis;
const std::string kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

Uuid uuid() { return *Uuid::random(); }

// A stored layout object whose one swap is `swap`, given as JSON.
std::string layoutWithSwap(const std::string& swap) {
  return R"({"id":")" + kId + R"(","name":"n","base":"blank","swaps":{"k0":)" + swap + "}}";
}

TEST(KeySwap, SourceIDs) {
  EXPECT_EQ(KeySwap::sourceID(KeyAction::Code{0, false}), "k0");
  EXPECT_EQ(KeySwap::sourceID(KeyAction::Modifier{ModifierKey::shift, 56}), "k56");
  EXPECT_EQ(KeySwap::sourceID(KeyAction::CapsLock{}), "caps");
  EXPECT_EQ(KeySwap::sourceID(KeyAction::PhoneKeyboard{}), "globe");
  EXPECT_EQ(KeySwap::sourceID(KeyAction::Character{"a"}), std::nullopt);
  EXPECT_EQ(KeySwap::sourceID(KeyAction::Spacer{}), std::nullopt);
}

TEST(KeySwap, KeyDefinitionsAndTitles) {
  const KeySwap space = KeySwap::Key{49};
  EXPECT_EQ(space.keyDef(2, us), KeyDef("", 2, KeyAction::Code{49, true}));
  EXPECT_EQ(space.title(us), "space");

  EXPECT_EQ(KeySwap(KeySwap::Key{123}).keyDef(1, us), KeyDef("◀", 1, KeyAction::Code{123, true}));

  // Code 0 is the A key and the "arrows" placeholder of the bottom row: A comes first.
  EXPECT_EQ(KeySwap(KeySwap::Key{0}).keyDef(1.5, jis), KeyDef("A", 1.5, KeyAction::Code{0, true}));
  // A stock key keeps its shifted label and its repeat flag.
  EXPECT_EQ(KeySwap(KeySwap::Key{50}).keyDef(1, us), KeyDef("`", "~", 1, KeyAction::Code{50, true}));
  EXPECT_EQ(KeySwap(KeySwap::Key{53}).keyDef(1, us), KeyDef("esc", 1, KeyAction::Code{53, false}));
  // The yen key is only on JIS rows; US falls back to them.
  EXPECT_EQ(KeySwap(KeySwap::Key{93}).keyDef(1, us).label, "¥");
  // On no row: the shortcut catalogue's label, repeating.
  EXPECT_EQ(KeySwap(KeySwap::Key{117}).keyDef(1, us), KeyDef(ShortcutKeys::label(117), 1, KeyAction::Code{117, true}));
  EXPECT_EQ(KeySwap(KeySwap::Key{240}).keyDef(1, us), KeyDef("key 240", 1, KeyAction::Code{240, true}));

  const KeySwap nothing = KeySwap::Nothing{};
  EXPECT_EQ(nothing.keyDef(1, us), KeyDef("", 1, KeyAction::Spacer{}));
  EXPECT_EQ(nothing.title(us), "何もしない");

  EXPECT_EQ(KeySwap(KeySwap::Modifier{ModifierKey::command, 55}).keyDef(1, us),
            KeyDef("⌘", 1, KeyAction::Modifier{ModifierKey::command, 55}));
  EXPECT_EQ(KeySwap(KeySwap::Modifier{ModifierKey::option, 58}).title(us), "option");
  EXPECT_EQ(KeySwap(KeySwap::CapsLock{}).keyDef(1, us), KeyDef("caps", 1, KeyAction::CapsLock{}));
  EXPECT_EQ(KeySwap(KeySwap::Combo{8, Modifiers::command}).keyDef(1, us),
            KeyDef("⌘C", 1, KeyAction::Combo{8, Modifiers::command}));
  EXPECT_EQ(KeySwap(KeySwap::System{SystemAction::lock}).keyDef(1, us),
            KeyDef("画面をロック", 1, KeyAction::System{SystemAction::lock}));
}

TEST(KeySwap, Applying) {
  const auto keys = KeyboardLayouts::place(us, {800, 300});
  EXPECT_EQ(KeyboardLayouts::applying({}, keys, us), keys);
  EXPECT_TRUE(KeyboardLayouts::applying({{"globe", KeySwap::Nothing{}}}, {}, us).empty());

  const auto swapped = KeyboardLayouts::applying({{"globe", KeySwap::Key{12}}, {"k999", KeySwap::Nothing{}}}, keys, us);
  ASSERT_EQ(swapped.size(), keys.size());
  size_t changed = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(swapped[i].frame, keys[i].frame);
    if (swapped[i] == keys[i]) continue;
    ++changed;
    EXPECT_TRUE(keys[i].def.action.is<KeyAction::PhoneKeyboard>());
    EXPECT_EQ(swapped[i].def, KeyDef("Q", keys[i].def.width, KeyAction::Code{12, true}));
  }
  EXPECT_EQ(changed, 1u);
}

TEST(QuickSwap, OnAndOff) {
  using KeyboardLayouts::isOn;
  using KeyboardLayouts::set;
  EXPECT_FALSE(isOn(QuickSwap::capsToControl, {}));

  KeySwaps map{{"k12", KeySwap::Nothing{}}};
  set(QuickSwap::commandOption, true, map);
  EXPECT_EQ(map.size(), 5u);
  EXPECT_TRUE(isOn(QuickSwap::commandOption, map));
  EXPECT_FALSE(isOn(QuickSwap::capsToControl, map));
  EXPECT_EQ(map.at("k58"), KeySwap(KeySwap::Modifier{ModifierKey::command, 55}));

  map.erase("k61");
  EXPECT_FALSE(isOn(QuickSwap::commandOption, map)) << "three of four";

  map["k55"] = KeySwap::Key{12};
  set(QuickSwap::commandOption, false, map);
  EXPECT_EQ(map, (KeySwaps{{"k12", KeySwap::Nothing{}}, {"k55", KeySwap::Key{12}}}));

  set(QuickSwap::capsToControl, true, map);
  EXPECT_EQ(map.at("caps"), KeySwap(KeySwap::Modifier{ModifierKey::control, 59}));
  EXPECT_TRUE(isOn(QuickSwap::capsToControl, map));
}

CustomLayout catalogueLayout() {
  CustomLayout layout{
      uuid(),
      "Mine",
      CustomLayout::Base::blank,
      {{"k0", KeySwap::Key{1}}},
      {{uuid(), LayoutPart::Arrows{}, {0, 0, 0.5, 0.5}}, {uuid(), LayoutPart::Stick{}, {0.5, 0, 0.5, 1}}},
      false,
      "item",
      3,
      std::nullopt};
  return layout;
}

TEST(CustomLayout, CopyAndEdited) {
  const auto original = catalogueLayout();
  const auto copy = original.copy("Copy");
  EXPECT_NE(copy.id, original.id);
  EXPECT_EQ(copy.name, "Copy");
  EXPECT_EQ(copy.base, original.base);
  EXPECT_EQ(copy.swaps, original.swaps);
  EXPECT_EQ(copy.snaps, original.snaps);
  ASSERT_EQ(copy.parts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy.parts[i].id, original.parts[i].id);
    EXPECT_EQ(copy.parts[i].kind, original.parts[i].kind);
    EXPECT_EQ(copy.parts[i].frame, original.parts[i].frame);
  }
  EXPECT_FALSE(copy.storeItem || copy.storeRevision || copy.storeEdited);

  EXPECT_EQ(original.edited(original), original);
  EXPECT_EQ(original.edited(std::nullopt), original);
  auto changed = original;
  changed.name = "Renamed";
  EXPECT_EQ(changed.edited(original).storeEdited, true);
  auto own = changed;
  own.storeItem.reset();
  EXPECT_EQ(own.edited(original), own);
}

TEST(CustomLayout, ListCodec) {
  // Only the required keys: defaults, and the defaults written back.
  const auto minimal = CustomLayout::decodeList(bytes(R"([{"id":")" + kId + R"(","name":"n","base":"macbook"}])"));
  ASSERT_TRUE(minimal.whole());
  ASSERT_EQ(minimal.elements.size(), 1u);
  EXPECT_EQ(minimal.elements[0],
            (CustomLayout{*Uuid::parse(kId), "n", CustomLayout::Base::macbook, {}, {}, true, {}, {}, {}}));
  EXPECT_EQ(text(*CustomLayout::encodeList(minimal.elements)),
            R"([{"id":")" + kId + R"(","name":"n","base":"macbook","swaps":{},"parts":[],"snaps":true}])");

  const auto read = CustomLayout::decodeList(bytes("[" + layoutWithSwap(R"({"key":{"_0":12},"other":1})") + "]"));
  ASSERT_EQ(read.elements.size(), 1u);
  EXPECT_EQ(read.elements[0].swaps.at("k0"), KeySwap(KeySwap::Key{12}));

  std::string error;
  EXPECT_FALSE(wire::messageFromJson<KeySwap>(*wire::parse(R"({"key":{"_0":12},"nothing":{}})"), &error));
  EXPECT_EQ(error, wire::invalidCaseKeys);
  error.clear();
  EXPECT_FALSE(wire::messageFromJson<KeySwap>(*wire::parse("{}"), &error));
  EXPECT_EQ(error, wire::invalidCaseKeys);

  EXPECT_EQ(*wire::encode(KeySwap(KeySwap::CapsLock{})), R"({"capsLock":{}})");
}

TEST(CustomLayout, AnUnreadableLayoutIsLeftOutAloneAndCounted) {
  const CustomLayout first{uuid(), "first", CustomLayout::Base::macbook, {{"caps", KeySwap::Nothing{}}}, {}, true, {},
                           {},     {}};
  const CustomLayout last{uuid(), "last", CustomLayout::Base::blank, {}, {}, false, {}, {}, {}};
  const auto element = [](const CustomLayout& layout) { return *wire::encode(layout); };
  // Layouts this version cannot read: from a newer one, or damaged.
  const std::vector<std::string> unreadable{
      R"({"id":")" + kId + R"(","name":"n","base":"blank","parts":[{"id":")" + kId +
          R"(","kind":{"dial":{}},"frame":[[0,0],[1,1]]}]})",
      layoutWithSwap(R"({"system":{"_0":"reboot"}})"),
      R"({"id":")" + kId + R"(","name":"n"})",
      R"({"id":")" + kId + R"(","name":"n","base":"tablet"})",
      R"({"id":"E621E1F8","name":"n","base":"blank"})",
      R"({"id":")" + kId + R"(","name":"n","base":"blank","snaps":1})",
      layoutWithSwap(R"({"capsLock":true})"),
      layoutWithSwap(R"({"key":{"_0":12},"nothing":{}})"),
      layoutWithSwap("{}"),
      layoutWithSwap(R"({"key":{}})"),
      layoutWithSwap(R"({"key":{"_0":65536}})"),
      layoutWithSwap(R"({"combo":{"_0":1,"_1":256}})"),
      layoutWithSwap(R"({"modifier":{"_0":"hyper","code":1}})"),
      "42",
  };
  for (const auto& bad : unreadable) {
    const auto list = CustomLayout::decodeList(bytes("[" + element(first) + "," + bad + "," + element(last) + "]"));
    EXPECT_EQ(list.elements, (std::vector<CustomLayout>{first, last})) << bad;
    EXPECT_EQ(list.leftOut, 1u) << bad;
    EXPECT_FALSE(list.whole()) << bad;
  }

  // Nothing stored and an empty list are whole; bytes that are no list are not.
  struct Case {
    std::optional<Bytes> data;
    size_t leftOut;
  };
  const Case lists[] = {
      {std::nullopt, 0}, {bytes("[]"), 0}, {bytes("not json"), 1}, {bytes("{}"), 1}, {bytes("[" + element(first)), 1}};
  for (const auto& c : lists) {
    const auto list = CustomLayout::decodeList(c.data);
    EXPECT_TRUE(list.elements.empty()) << (c.data ? text(*c.data) : "absent");
    EXPECT_EQ(list.leftOut, c.leftOut) << (c.data ? text(*c.data) : "absent");
  }
}

TEST(CustomLayout, EverySwapAndKindRoundTrips) {
  CustomLayout layout{uuid(),
                      "全部",
                      CustomLayout::Base::blank,
                      {{"k1", KeySwap::Key{65535}},
                       {"k2", KeySwap::Modifier{ModifierKey::option, 61}},
                       {"caps", KeySwap::CapsLock{}},
                       {"k3", KeySwap::Combo{6, Modifiers(255)}},
                       {"globe", KeySwap::System{SystemAction::showDesktop}},
                       {"k4", KeySwap::Nothing{}}},
                      {},
                      false,
                      "store.item",
                      -7,
                      true};
  const std::vector<LayoutPart::Kind> kinds{
      LayoutPart::Key{KeySwap::Combo{8, Modifiers::command}},
      LayoutPart::Arrows{},
      LayoutPart::NumberPad{},
      LayoutPart::MacbookRow{-3},
      LayoutPart::Trackpad{true},
      LayoutPart::Scroll{ScrollAxis::horizontal},
      LayoutPart::Trackball{},
      LayoutPart::Stick{},
      LayoutPart::Button{MouseButton::middle},
  };
  for (size_t i = 0; i < kinds.size(); ++i)
    layout.parts.push_back({uuid(), kinds[i], {0.1 * double(i), 0.25, 0.1, 1.0 / 3}});
  const auto other = catalogueLayout();
  const auto data = CustomLayout::encodeList({layout, other});
  ASSERT_TRUE(data);
  EXPECT_NE(text(*data).find(R"("kind":{"trackpad":{"clicks":true}},"frame":[[0.4,0.25],[0.1,)"), std::string::npos)
      << text(*data);
  EXPECT_EQ(CustomLayout::decodeList(data), (CustomLayout::List{{layout, other}, 0}));

  // A frame JSON cannot hold cannot be written.
  layout.parts[0].frame.width = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(CustomLayout::encodeList({layout}));
}

}  // namespace custom_layout_test
}  // namespace tavrin
