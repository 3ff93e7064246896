#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/keyboard/shortcut_button.h"
#include "device/keyboard/shortcut_keys.h"
#include "device/keyboard/system_action_title.h"

namespace tavrin {
namespace shortcut_button_test {

using Keys = ShortcutButton::Keys;
using System = ShortcutButton::System;

const Modifiers command = Modifiers::command;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

TEST(ShortcutKeys, Catalogue) {
  const auto& all = ShortcutKeys::all();
  ASSERT_EQ(all.size(), 73u);
  std::string labels;
  for (const auto& key : all) labels += key.label + " ";
  EXPECT_EQ(labels,
            "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9 Space Return Tab esc Delete ⌦ ← "
            "→ ↓ ↑ Home End Page Up Page Down - = [ ] \\ ; ' , . / ` F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 ");
  EXPECT_EQ(all[2], (ShortcutKeys::Key{"C", 8}));
  EXPECT_EQ(all[25], (ShortcutKeys::Key{"Z", 6}));
  EXPECT_EQ(all[35], (ShortcutKeys::Key{"9", 25}));
  EXPECT_EQ(all[54], (ShortcutKeys::Key{"\\", 42}));
  EXPECT_EQ(all[60], (ShortcutKeys::Key{"`", 50}));
  EXPECT_EQ(all[72], (ShortcutKeys::Key{"F12", 111}));
  std::set<uint16_t> codes;
  for (const auto& key : all) codes.insert(key.code);
  EXPECT_EQ(codes.size(), all.size()) << "every code once";

  EXPECT_EQ(ShortcutKeys::label(53), "esc");
  EXPECT_EQ(ShortcutKeys::label(51), "Delete");
  EXPECT_EQ(ShortcutKeys::label(117), "⌦");
  EXPECT_EQ(ShortcutKeys::label(240), "key 240");

  EXPECT_EQ(ShortcutKeys::describe(8, command), "⌘C");
  EXPECT_EQ(ShortcutKeys::describe(8, {command, Modifiers::function, Modifiers::option}), "fn ⌥⌘C");
  EXPECT_EQ(ShortcutKeys::describe(6, {command, Modifiers::shift}), "⇧⌘Z");
  EXPECT_EQ(ShortcutKeys::describe(49, Modifiers(255)), "fn ⌃⌥⇧⌘Space");
  EXPECT_EQ(ShortcutKeys::describe(53, {}), "esc");
}

TEST(SystemAction, Titles) {
  std::vector<std::string> titles;
  for (const auto action : allCases<SystemAction>()) titles.push_back(title(action));
  EXPECT_EQ(titles, (std::vector<std::string>{"Mission Control", "左の操作スペース", "右の操作スペース", "戻る", "進む",
                                              "アプリの一覧", "デスクトップを表示", "画面をロック"}));
}

TEST(ShortcutButton, Defaults) {
  const auto& defaults = ShortcutButton::defaults();
  ASSERT_EQ(defaults.size(), ShortcutButton::maxCount);
  std::vector<std::string> titles;
  for (const auto& button : defaults) titles.push_back(button.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"コピー", "貼り付け", "取り消し", "やり直し", "すべて選択", "保存",
                                              "検索", "Spotlight", "アプリ切替", "閉じる", "esc", "Mission Control",
                                              "←", "↓", "↑", "→"}));
  const std::vector<ShortcutButton::Command> commands{
      Keys{8, command},  Keys{9, command},  Keys{6, command}, Keys{6, {command, Modifiers::shift}},
      Keys{0, command},  Keys{1, command},  Keys{3, command}, Keys{49, command},
      Keys{48, command}, Keys{13, command}, Keys{53, {}},     System{SystemAction::missionControl},
      Keys{123, {}},     Keys{125, {}},     Keys{126, {}},    Keys{124, {}}};
  std::set<Uuid> ids;
  for (size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(defaults[i].command, commands[i]) << i;
    ids.insert(defaults[i].id);
  }
  EXPECT_EQ(ids.size(), defaults.size());

  // Built once: the same identifiers whenever and from whichever thread they are asked for.
  std::vector<std::vector<ShortcutButton>> seen(4);
  std::vector<std::thread> threads;
  for (auto& copy : seen) threads.emplace_back([&copy] { copy = ShortcutButton::defaults(); });
  for (auto& thread : threads) thread.join();
  for (const auto& copy : seen) EXPECT_EQ(copy, defaults);
  EXPECT_EQ(ShortcutButton::decodeList(std::nullopt), defaults);
}

TEST(ShortcutButton, RepeatsAndHint) {
  const auto& defaults = ShortcutButton::defaults();
  const auto find = [&](std::string_view title) {
    for (const auto& button : defaults) {
      if (button.title == title) return button;
    }
    ADD_FAILURE() << title;
    return ShortcutButton{};
  };
  EXPECT_TRUE(find("←").repeats());
  EXPECT_FALSE(find("esc").repeats());
  EXPECT_FALSE(find("Mission Control").repeats());
  EXPECT_FALSE((ShortcutButton{{}, "⌘←", Keys{123, command}}).repeats());
  EXPECT_TRUE((ShortcutButton{{}, "⌦", Keys{117, {}}}).repeats());

  EXPECT_EQ(find("Spotlight").hint(), "⌘Space");
  EXPECT_EQ(find("やり直し").hint(), "⇧⌘Z");
  EXPECT_EQ(find("esc").hint(), std::nullopt) << "the title already says it";
  EXPECT_EQ(find("Mission Control").hint(), std::nullopt);
}

TEST(ShortcutButton, StoredForm) {
  const auto& defaults = ShortcutButton::defaults();
  const auto data = ShortcutButton::encodeList(defaults);
  ASSERT_TRUE(data);
  const std::string stored = text(*data);
  const std::string save = "{\"id\":\"" + defaults[5].id.text() +
                           "\",\"title\":\"保存\",\"command\":{\"keys\":{\"code\":1,\"modifiers\":8}}}";
  EXPECT_NE(stored.find(save), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"command\":{\"system\":{\"_0\":\"missionControl\"}}"), std::string::npos) << stored;
  EXPECT_EQ(ShortcutButton::decodeList(data), defaults);

  // A list of its own: lower-case ids, other actions, unknown keys beside the case key.
  const auto mine = ShortcutButton::decodeList(bytes(
      R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","title":"Lock","command":{"system":{"_0":"lock"}},"colour":1},
          {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E60","title":"x","command":{"keys":{"code":7,"modifiers":255},"note":{}}}])"));
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(mine[0].command, ShortcutButton::Command(System{SystemAction::lock}));
  EXPECT_EQ(mine[1].command, ShortcutButton::Command(Keys{7, Modifiers(255)}));

  EXPECT_TRUE(ShortcutButton::decodeList(bytes("[]")).empty());
  EXPECT_EQ(ShortcutButton::encodeList({}), bytes("[]"));

  // More than 16 are cut to 16, both ways.
  std::vector<ShortcutButton> twenty;
  std::string stored20 = "[";
  for (int i = 0; i < 20; ++i) {
    twenty.push_back({*Uuid::random(), std::to_string(i), Keys{uint16_t(i), {}}});
    stored20 += (i ? "," : "") + *wire::encode(twenty.back());
  }
  const std::vector<ShortcutButton> first16(twenty.begin(), twenty.begin() + 16);
  EXPECT_EQ(ShortcutButton::encodeList(twenty), ShortcutButton::encodeList(first16));
  EXPECT_EQ(ShortcutButton::decodeList(bytes(stored20 + "]")), first16);

  // A title that is not UTF-8 cannot be stored.
  EXPECT_FALSE(ShortcutButton::encodeList({{*Uuid::random(), "\xFF", Keys{1, {}}}}));
}

TEST(ShortcutButton, NothingReadableGivesTheDefaults) {
  const std::string id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
  const std::string good = "{" + id + R"(,"title":"t","command":{"keys":{"code":1,"modifiers":8}}})";
  ASSERT_EQ(ShortcutButton::decodeList(bytes("[" + good + "]")).size(), 1u);
  for (const std::string& bad : std::vector<std::string>{
           "",
           "[" + good,                                                        // truncated
           "{}",                                                              // not a list
           "[\"\", 1, null]",                                                 // no element a button
           "[{" + id + R"(,"command":{"keys":{"code":1,"modifiers":8}}}])",   // no title
           R"([{"title":"t","command":{"keys":{"code":1,"modifiers":8}}}])",  // no id
           "[{" + id + R"(,"title":"t"}])",                                   // no command
           "[{" + id + R"(,"title":"t","command":{}}])",                      // no case key
           "[{" + id + R"(,"title":"t","command":{"other":{}}}])",            // no known case key
           "[{" + id + R"(,"title":"t","command":{"keys":{"code":1,"modifiers":8},"system":{"_0":"lock"}}}])",
           "[{" + id + R"(,"title":"t","command":{"keys":{"code":1}}}])",  // no modifiers
           "[{" + id + R"(,"title":"t","command":{"keys":{"code":1,"modifiers":256}}}])",
           "[{" + id + R"(,"title":"t","command":{"keys":{"code":1,"modifiers":-1}}}])",
           "[{" + id + R"(,"title":"t","command":{"keys":{"code":65536,"modifiers":0}}}])",
           "[{" + id + R"(,"title":"t","command":{"system":{"_0":"reboot"}}}])",
           "[{" + id + R"(,"title":"t","command":{"system":{}}}])",
           R"([{"id":"E621E1F8","title":"t","command":{"system":{"_0":"lock"}}}])",
       }) {
    EXPECT_EQ(ShortcutButton::decodeList(bytes(bad)), ShortcutButton::defaults()) << bad;
  }
  // The case union's own complaint is the one the stored form names.
  std::string error;
  ShortcutButton::Command command;
  EXPECT_FALSE(
      wire::readCase(*wire::parse(R"({"keys":{"code":1,"modifiers":8},"system":{"_0":"lock"}})"), command, &error));
  EXPECT_EQ(error, wire::invalidCaseKeys);
}

TEST(ShortcutButton, AnUnreadableButtonCostsOnlyItself) {
  // One this version cannot read (an action from a newer one) beside the
  // user's own buttons: those stay, not the defaults in their place.
  std::vector<ShortcutButton> mine;
  std::string stored = "[";
  for (int i = 0; i < 18; ++i) {
    if (i == 1)
      stored += R"(,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","command":{"system":{"_0":"reboot"}}})";
    if (i == 3) stored += R"(,"not a button")";
    mine.push_back({*Uuid::random(), std::to_string(i), Keys{uint16_t(i), {}}});
    stored += (i ? "," : "") + *wire::encode(mine.back());
  }
  stored += "]";
  // Still at most 16: the first 16 that read.
  const std::vector<ShortcutButton> first16(mine.begin(), mine.begin() + 16);
  EXPECT_EQ(ShortcutButton::decodeList(bytes(stored)), first16);
}

}  // namespace shortcut_button_test
}  // namespace tavrin
