#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "core/text.h"
#include "hostkit/input/click_counter.h"
#include "hostkit/input/event_flags.h"
#include "hostkit/input/input_source.h"
#include "hostkit/input/keyboard_types.h"
#include "hostkit/input/typed_text.h"
#include "platform/fake/input_sources.h"
#include "platform/fake/keyboard_hardware.h"

namespace qel {
namespace input_pieces_test {

using platform::MouseButton;
using platform::Point;

TEST(EventFlags, ModifierKeyTable) {
  struct Case {
    uint16_t code;
    uint64_t flags;
  };
  for (auto c : std::vector<Case>{{54, 0x100010},
                                  {55, 0x100008},
                                  {56, 0x20002},
                                  {57, 0},
                                  {58, 0x80020},
                                  {59, 0x40001},
                                  {60, 0x20004},
                                  {61, 0x80040},
                                  {62, 0x42000},
                                  {63, 0x800000},
                                  {53, 0},
                                  {64, 0}}) {
    EXPECT_EQ(EventFlags::ofModifierKey(c.code), c.flags) << c.code;
  }
  EXPECT_EQ(EventFlags::held(true, {}), 0x10000u);
  EXPECT_EQ(EventFlags::held(false, {58, 61}), 0x80060u);
  EXPECT_EQ(EventFlags::held(true, {56, 55}), 0x10000u | 0x20002u | 0x100008u);
}

TEST(EventFlags, MessageModifiersGiveMasksButNotFn) {
  EXPECT_EQ(EventFlags::ofModifiers(1), 0x20000u);
  EXPECT_EQ(EventFlags::ofModifiers(2), 0x40000u);
  EXPECT_EQ(EventFlags::ofModifiers(4), 0x80000u);
  EXPECT_EQ(EventFlags::ofModifiers(8), 0x100000u);
  EXPECT_EQ(EventFlags::ofModifiers(9), 0x120000u);
  EXPECT_EQ(EventFlags::ofModifiers(16 | 32 | 64 | 128), 0u);
}

TEST(EventFlags, NavigationSets) {
  for (uint16_t code : {123, 124, 125, 126}) EXPECT_EQ(EventFlags::ofNavigationKey(code), 0xa00000u) << code;
  std::vector<uint16_t> fnKeys{122, 120, 99,  118, 96, 97, 98, 100, 101, 109, 103, 111, 105,
                               107, 113, 106, 64,  79, 80, 90, 115, 119, 116, 121, 117, 114};
  for (auto code : fnKeys) EXPECT_EQ(EventFlags::ofNavigationKey(code), 0x800000u) << code;
  size_t marked = 0;
  for (uint16_t code = 0; code < 128; ++code) marked += EventFlags::ofNavigationKey(code) != 0;
  EXPECT_EQ(marked, 30u);
  EXPECT_EQ(EventFlags::ofNavigationKey(53), 0u);
}

TEST(ClickCounter, CountsSequencesOfOneButtonNearbyAndQuick) {
  ClickCounter counter;
  const double interval = 0.5;
  // Three quick presses 2 points apart, then a fourth: 1, 2, 3, 3.
  EXPECT_EQ(counter.press(MouseButton::left, {100, 100}, 10.0, interval, false), 1);
  EXPECT_EQ(counter.press(MouseButton::left, {102, 100}, 10.1, interval, false), 2);
  EXPECT_EQ(counter.press(MouseButton::left, {104, 100}, 10.2, interval, false), 3);
  EXPECT_EQ(counter.press(MouseButton::left, {104, 102}, 10.3, interval, false), 3);
  EXPECT_EQ(counter.count(), 3);

  struct Case {
    const char* what;
    MouseButton button;
    Point at;
    double after;
    bool fresh;
    int64_t expected;
  };
  for (auto c : std::vector<Case>{
           {"6 points away", MouseButton::left, {106, 100}, 0.1, false, 1},
           {"exactly 5 points away", MouseButton::left, {103, 104}, 0.1, false, 2},
           {"other button", MouseButton::right, {100, 100}, 0.1, false, 1},
           {"after the interval", MouseButton::left, {100, 100}, 0.51, false, 1},
           {"exactly the interval", MouseButton::left, {100, 100}, 0.5, false, 2},
           {"a drag", MouseButton::left, {100, 100}, 0.1, true, 1},
       }) {
    ClickCounter fresh;
    fresh.press(MouseButton::left, {100, 100}, 20.0, interval, false);
    EXPECT_EQ(fresh.press(c.button, c.at, 20.0 + c.after, interval, c.fresh), c.expected) << c.what;
  }

  // A click right after a drag continues from the drag's count.
  ClickCounter afterDrag;
  afterDrag.press(MouseButton::left, {0, 0}, 1.0, interval, true);
  EXPECT_EQ(afterDrag.press(MouseButton::left, {0, 0}, 1.1, interval, false), 2);
}

std::vector<TypedPiece> chunks(std::initializer_list<std::u16string> texts) {
  std::vector<TypedPiece> out;
  for (auto& t : texts) out.push_back({TypedPiece::Kind::chunk, t});
  return out;
}
const TypedPiece returnKey{TypedPiece::Kind::returnKey, {}};
const TypedPiece tabKey{TypedPiece::Kind::tabKey, {}};

TEST(TypedText, LineBreaksAndTabsBecomeKeys) {
  EXPECT_EQ(
      TypedText::pieces("hello\nworld"),
      (std::vector<TypedPiece>{{TypedPiece::Kind::chunk, u"hello"}, returnKey, {TypedPiece::Kind::chunk, u"world"}}));
  EXPECT_EQ(TypedText::pieces("a\r\nb"),
            (std::vector<TypedPiece>{{TypedPiece::Kind::chunk, u"a"}, returnKey, {TypedPiece::Kind::chunk, u"b"}}));
  EXPECT_EQ(TypedText::pieces("\r\r\n\n"), (std::vector<TypedPiece>{returnKey, returnKey, returnKey}));
  EXPECT_EQ(
      TypedText::pieces("x\ty\t"),
      (std::vector<TypedPiece>{{TypedPiece::Kind::chunk, u"x"}, tabKey, {TypedPiece::Kind::chunk, u"y"}, tabKey}));
  EXPECT_TRUE(TypedText::pieces("").empty());
}

TEST(TypedText, ChunksHoldAtMostSixteenUnitsAndNeverSplitACharacter) {
  EXPECT_EQ(TypedText::pieces(std::string(40, 'a')),
            chunks({std::u16string(16, u'a'), std::u16string(16, u'a'), std::u16string(8, u'a')}));

  // 40 characters of emoji: single ones (2 units), with a skin tone (4 units)
  // and families joined by zero-width joiners (11 units).
  std::string emoji;
  const char* kinds[] = {"😀", "👍🏽", "👨‍👩‍👧‍👦", "🇯🇵"};
  for (int i = 0; i < 40; ++i) emoji += kinds[i % 4];
  auto pieces = TypedText::pieces(emoji);
  std::u16string joined;
  size_t characters = 0;
  for (auto& piece : pieces) {
    ASSERT_EQ(piece.kind, TypedPiece::Kind::chunk);
    EXPECT_LE(piece.text.size(), TypedText::chunkUnits);
    joined += piece.text;
    std::string utf8;
    for (size_t i = 0; i < piece.text.size(); ++i) {
      char32_t c = piece.text[i];
      if (c >= 0xd800 && c <= 0xdbff) c = 0x10000 + ((c - 0xd800) << 10) + (piece.text[++i] - 0xdc00);
      tavrin::text::appendUTF8(utf8, c);
    }
    characters += tavrin::text::graphemeCount(utf8);
  }
  EXPECT_EQ(characters, 40u);
  EXPECT_EQ(joined.size(), 10u * (2 + 4 + 11 + 4));
  // Greedy filling: 😀👍🏽 (6) + family (11) would be 17, so the family starts a chunk.
  EXPECT_EQ(pieces[0].text, u"😀👍🏽");

  // One character of 21 units is a chunk of its own.
  std::string longCharacter = "e";
  for (int i = 0; i < 20; ++i) longCharacter += "\xcc\x81";
  auto alone = TypedText::pieces("ab" + longCharacter + "c");
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(alone[0].text, u"ab");
  EXPECT_EQ(alone[1].text.size(), 21u);
  EXPECT_EQ(alone[2].text, u"c");
}

TEST(TypedText, NeedsASCIIForAnyAsciiCharacterButBreaksAndTabs) {
  EXPECT_TRUE(TypedText::needsASCII("世界 hello"));
  EXPECT_TRUE(TypedText::needsASCII(" "));
  EXPECT_FALSE(TypedText::needsASCII("世界\n日本\r\n\t"));
  EXPECT_FALSE(TypedText::needsASCII(""));
}

class KeyboardTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Models as neighbouring numbers: 40 ANSI, 41 ISO, 42 JIS; 43 ANSI, 44 ISO;
    // 10 JIS alone; 200 ANSI, 201 JIS.
    hardware->setLayout(40, KeyboardTypes::fourCC("ANSI"));
    hardware->setLayout(41, KeyboardTypes::fourCC("ISO "));
    hardware->setLayout(42, KeyboardTypes::fourCC("JIS "));
    hardware->setLayout(43, KeyboardTypes::fourCC("ANSI"));
    hardware->setLayout(44, KeyboardTypes::fourCC("ISO "));
    hardware->setLayout(10, KeyboardTypes::fourCC("JIS "));
    hardware->setLayout(200, KeyboardTypes::fourCC("ANSI"));
    hardware->setLayout(201, KeyboardTypes::fourCC("JIS "));
    hardware->setLayout(90, KeyboardTypes::fourCC("XYZW"));
  }
  std::shared_ptr<platform::fake::KeyboardHardware> hardware = std::make_shared<platform::fake::KeyboardHardware>();
  KeyboardTypes types{hardware};
};

TEST_F(KeyboardTypesTest, FourCCAndLayouts) {
  EXPECT_EQ(KeyboardTypes::fourCC("ANSI"), 0x414E5349u);
  EXPECT_EQ(types.layout(40), KeyboardTypes::Layout::ansi);
  EXPECT_EQ(types.layout(41), KeyboardTypes::Layout::iso);
  EXPECT_EQ(types.layout(42), KeyboardTypes::Layout::jis);
  EXPECT_EQ(types.layout(90), KeyboardTypes::Layout::none);
  EXPECT_EQ(types.layout(7), KeyboardTypes::Layout::none);
  EXPECT_EQ(types.layout(-1), KeyboardTypes::Layout::none);
  EXPECT_EQ(types.layout(256), KeyboardTypes::Layout::none);
}

TEST_F(KeyboardTypesTest, ClosestSearchesTheModelFirstThenTheNearest) {
  using L = KeyboardTypes::Layout;
  struct Case {
    int64_t from;
    L wanted;
    std::optional<uint32_t> expected;
  };
  for (auto c : std::vector<Case>{
           {40, L::jis, 42},  // the model's JIS member, two above
           {41, L::jis, 42},  // from the ISO member: back to 40, then up
           {42, L::iso, 41},
           {40, L::ansi, 40},
           {43, L::jis, 42},  // model 43 has no JIS: nearest anywhere
           {44, L::jis, 42},
           {12, L::jis, 10},    // no ANSI within two below: nearest
           {1, L::jis, 10},     // below 3: the walk goes down to 0
           {300, L::jis, 201},  // clamped to 255
           {126, L::jis, 201},  // |126-42| = 84 > |126-201| = 75
           {121, L::jis, 42},   // 79 against 80
           {-5, L::iso, 41},
       }) {
    EXPECT_EQ(types.closest(c.from, c.wanted), c.expected) << c.from;
  }
  // Equal distances: the lower type wins.
  hardware->clearLayouts();
  hardware->setLayout(98, KeyboardTypes::fourCC("JIS "));
  hardware->setLayout(102, KeyboardTypes::fourCC("JIS "));
  EXPECT_EQ(types.closest(100, L::jis), 98u);
  hardware->clearLayouts();
  EXPECT_EQ(types.closest(40, L::jis), std::nullopt);
}

TEST(InputSource, JapaneseByIdentifierAndLanguage) {
  using Info = platform::InputSourceInfo;
  struct Case {
    std::optional<Info> source;
    bool japanese;
  };
  for (auto& c : std::vector<Case>{
           {std::nullopt, false},
           {Info{"com.apple.inputmethod.Kotoeri.RomajiTyping.Japanese", {"ja"}, false}, true},
           {Info{"com.apple.inputmethod.Kotoeri.RomajiTyping.Roman", {"ja"}, true}, false},
           {Info{"com.apple.inputmethod.Kotoeri.base.Roman", {"ja"}, true}, false},
           {Info{"com.apple.inputmethod.Kotoeri", {}, false}, true},
           {Info{"com.example.im.kana", {"ja-JP"}, false}, true},
           {Info{"com.example.im.Roman.kana", {"ja"}, false}, false},
           {Info{"com.example.im.kana", {"en", "ja"}, false}, false},
           {Info{"com.apple.keylayout.US", {"en"}, true}, false},
           {Info{"", {}, std::nullopt}, false},
       }) {
    EXPECT_EQ(InputSource::isJapanese(c.source), c.japanese) << (c.source ? c.source->identifier : "none");
  }
}

TEST(InputSource, WatchReportsOnTheMainQueue) {
  auto sources = std::make_shared<platform::fake::InputSources>();
  sources->add({"ja.kana", {"ja"}, false});
  sources->add({"us", {"en"}, true});
  sources->setCurrent("us");
  auto main = tavrin::ManualQueue::make("main");
  std::vector<bool> seen;
  InputSource::watch(sources, main, [&](bool japanese) { seen.push_back(japanese); });
  sources->setCurrent("ja.kana");
  sources->notifyChange();
  EXPECT_TRUE(seen.empty());
  main->runDue();
  sources->setCurrent("us");
  sources->notifyChange();
  main->runDue();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// A program on the bus that floods the input method's signals: the main
// queue holds one look, which reads the newest state.
TEST(InputSource, AFloodOfChangesWaitsOnTheMainQueueAsOneLook) {
  auto sources = std::make_shared<platform::fake::InputSources>();
  sources->add({"ja.kana", {"ja"}, false});
  sources->add({"us", {"en"}, true});
  auto main = tavrin::ManualQueue::make("main");
  std::vector<bool> seen;
  InputSource::watch(sources, main, [&](bool japanese) { seen.push_back(japanese); });
  for (int i = 0; i < 100'000; ++i) {
    sources->setCurrent(i % 2 ? "us" : "ja.kana");
    sources->notifyChange();
  }
  main->runDue();
  EXPECT_EQ(seen, (std::vector<bool>{false}));
  // A change after the look ran is looked at again.
  sources->setCurrent("ja.kana");
  sources->notifyChange();
  main->runDue();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

}  // namespace input_pieces_test
}  // namespace qel
