#include "app/tray/tray_menu.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "core/text.h"
#include "tests/app/tray/tray_stand_ins.h"

namespace qel::app {
namespace tray_menu_test {

using testing::MenuShelfStandIn;
using testing::shelfItem;
using Kind = tavrin::ShelfItem::Kind;
using Names = std::vector<std::string>;

// Every character 10 px wide: 26 characters fill a title.
double tenPerCharacter(std::string_view text) { return 10.0 * tavrin::text::graphemes(text).size(); }

struct MenuRig {
  std::shared_ptr<MenuShelfStandIn> shelf = std::make_shared<MenuShelfStandIn>();
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  int beeps = 0;
  TrayMenu menu;

  explicit MenuRig(bool canUpdate = false, bool site = false)
      : menu({main, shelf,
              // A "picture" here is its two size bytes; anything else cannot be decoded.
              [](const tavrin::Bytes& bytes) -> std::optional<std::pair<int, int>> {
                if (bytes.size() != 2) return std::nullopt;
                return std::pair<int, int>{bytes[0], bytes[1]};
              },
              tenPerCharacter, tenPerCharacter, [this] { ++beeps; },
              std::make_shared<tavrin::ManualClock>(timeline, 1'800'000'000.0), canUpdate, site}) {}

  Names names() const {
    Names names;
    for (const auto& entry : menu.entries()) names.push_back(entry.name.empty() ? "-" : entry.name);
    return names;
  }
  std::vector<MenuEntry> rows() const {
    std::vector<MenuEntry> rows;
    for (const auto& entry : menu.entries())
      if (entry.name == "shelfRow") rows.push_back(entry);
    return rows;
  }
};

ShelfRow thisMachine(tavrin::ShelfItem item) { return {std::move(item), std::nullopt, true}; }

TEST(TrayMenuTest, TheFixedEntriesInOrderWithoutAnUpdateItem) {
  MenuRig rig;
  EXPECT_EQ(rig.names(), (Names{"statusLine", "problemFixItem", "soundLine", "returnItem", "resumeItem", "fitLine",
                                "fitRevertItem", "-", "shelfHeader", "shelfEmptyItem", "shelfAllItem", "-",
                                "unhideItem", "connectItem", "settingsItem", "helpItem", "-", "quitItem"}));
  const auto& menu = rig.menu;
  auto entries = menu.entries();
  auto find = [&](const std::string& name) {
    return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  };
  EXPECT_FALSE(find("statusLine").enabled);
  EXPECT_TRUE(find("statusLine").strong);
  EXPECT_TRUE(find("problemFixItem").hidden);
  EXPECT_EQ(find("returnItem").symbol, "speaker.slash");
  EXPECT_EQ(find("resumeItem").action, "giveSoundBack");
  EXPECT_EQ(find("fitRevertItem").symbol, "arrow.uturn.backward");
  EXPECT_EQ(find("shelfHeader").kind, MenuEntry::Kind::header);
  EXPECT_EQ(find("shelfHeader").title, "クリップボード");
  EXPECT_FALSE(find("shelfEmptyItem").enabled);
  EXPECT_FALSE(find("shelfEmptyItem").hidden);
  // Offered only while "隠す" has hidden windows.
  EXPECT_TRUE(find("unhideItem").hidden);
  EXPECT_EQ(find("unhideItem").action, "unhide");
  EXPECT_EQ(find("settingsItem").keyEquivalent, ",");
  EXPECT_EQ(find("quitItem").keyEquivalent, "q");
  EXPECT_EQ(find("quitItem").title, "Tavrin Veru を終了");
  // No site named by the build: the help menu holds the guide alone.
  ASSERT_EQ(find("helpItem").items.size(), 1u);
  EXPECT_EQ(find("helpItem").items[0].action, "openGuide");
  MenuRig withSite(false, true);
  const auto help = withSite.menu.entries()[withSite.names().size() - 3];
  ASSERT_EQ(help.items.size(), 2u);
  EXPECT_EQ(help.items[1].name, "siteItem");
  EXPECT_EQ(help.items[1].action, "openSite");

  MenuRig updating(true);
  const auto names = updating.names();
  EXPECT_EQ(names.size(), 19u);
  EXPECT_EQ(names[15], "updateItem");
}

TEST(TrayMenuTest, TheFirstThreeLiveRowsWithoutConnectionsShowUnderTheHeader) {
  MenuRig rig;
  auto connection = shelfItem("link");
  connection.connection = "iPad";
  rig.shelf->list = {thisMachine(connection)};
  for (const char* id : {"a", "b"}) rig.shelf->list.push_back(thisMachine(shelfItem(id)));
  rig.shelf->list.push_back({shelfItem("far"), "host-2", false});
  for (const char* id : {"c", "d", "e"}) rig.shelf->list.push_back(thisMachine(shelfItem(id)));

  rig.menu.updateShelfRows();
  const auto names = rig.names();
  EXPECT_EQ(Names(names.begin() + 8, names.begin() + 13),
            (Names{"shelfHeader", "shelfRow", "shelfRow", "shelfRow", "shelfEmptyItem"}));
  Names ids;
  for (const auto& row : rig.rows()) ids.push_back(row.rowId.value());
  EXPECT_EQ(ids, (Names{"a", "b", "c"}));
  EXPECT_TRUE(rig.menu.entry("shelfEmptyItem").hidden);
  EXPECT_EQ(rig.rows()[0].toolTip, "iPad · 2 分前");
  EXPECT_EQ(rig.rows()[0].action, "copyShelfRow");

  // The next opening makes them again; an empty shelf shows "nothing yet".
  rig.shelf->list.clear();
  rig.menu.updateShelfRows();
  EXPECT_TRUE(rig.rows().empty());
  EXPECT_FALSE(rig.menu.entry("shelfEmptyItem").hidden);
}

TEST(TrayMenuTest, RowPicturesByKind) {
  MenuRig rig;
  auto secret = shelfItem("secret");
  secret.secret = true;
  auto picture = shelfItem("pic", Kind::image, "");
  rig.shelf->list = {thisMachine(secret), thisMachine(shelfItem("text")), thisMachine(picture)};

  // A picture whose thumbnail has not come shows "photo" and asks for it.
  rig.menu.updateShelfRows();
  auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].image, RowImage(RowSymbol{"key"}));
  EXPECT_EQ(rows[1].image, RowImage(RowSymbol{"text.alignleft"}));
  EXPECT_EQ(rows[2].image, RowImage(RowSymbol{"photo"}));
  EXPECT_EQ(rig.shelf->thumbsWanted, Names{"pic"});

  // Once it came it shows, this machine's or another host's alike; one
  // that cannot be read shows "photo". A file shows its type's icon, or
  // nothing.
  const ShelfRow far{shelfItem("p2", Kind::image, ""), "host-2", true};
  auto broken = shelfItem("broken", Kind::image, "");
  rig.shelf->thumbnails = {{"pic", {56, 20}}, {"host-2/p2", {10, 10}}, {"broken", {1, 2, 3}}};
  rig.shelf->list = {thisMachine(picture), far, thisMachine(broken)};
  rig.menu.updateShelfRows();
  rows = rig.rows();
  EXPECT_EQ(rows[0].image, RowImage(RowPicture{{56, 20}, 56, 20}));
  EXPECT_EQ(rows[1].image, RowImage(RowPicture{{10, 10}, 10, 10}));
  EXPECT_EQ(rows[2].image, RowImage(RowSymbol{"photo"}));

  rig.shelf->list = {thisMachine(shelfItem("f", Kind::file, "a.pdf"))};
  rig.menu.updateShelfRows();
  // No icon from the desktop's theme: the look's document.
  EXPECT_EQ(rig.rows()[0].image, RowImage(RowSymbol{"doc"}));
  rig.shelf->fileIcon = tavrin::Bytes{7};
  rig.menu.updateShelfRows();
  EXPECT_EQ(rig.rows()[0].image, RowImage(RowFileIcon{{7}}));
}

TEST(TrayMenuTest, TitlesAreFittedToOneLine) {
  const std::string wide(30, 'x');
  struct Case {
    std::string text;
    std::string fitted;
  };
  const Case cases[] = {
      {"short", "short"},
      {"\n\r\n  first\nsecond", "  first"},
      {"\xE2\x80\xA8line\xC2\x85next", "line"},
      {"\n\n", "\n\n"},
      {"", ""},
      {wide, std::string(25, 'x') + "…"},
      // The cut falls after a space: no space before the ellipsis.
      {std::string(24, 'x') + "  tail end", std::string(24, 'x') + "…"},
      // Characters are never split: 30 flags of two code points each.
      {[] {
         std::string flags;
         for (int i = 0; i < 30; ++i) flags += "\U0001F1EF\U0001F1F5";
         return flags;
       }(),
       [] {
         std::string flags;
         for (int i = 0; i < 25; ++i) flags += "\U0001F1EF\U0001F1F5";
         return flags + "…";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(TrayMenu::fitted(c.text, tenPerCharacter), c.fitted) << c.text;

  // A logarithmic number of measurements.
  int measured = 0;
  TrayMenu::fitted(std::string(10000, 'y'), [&](std::string_view text) {
    ++measured;
    return tenPerCharacter(text);
  });
  EXPECT_LE(measured, 16);
}

TEST(TrayMenuTest, CopyingARowBeepsWhenItCannotBeHad) {
  MenuRig rig;
  rig.shelf->list = {thisMachine(shelfItem("a")), {shelfItem("b"), "host-2", true}};
  rig.menu.copyShelfRow("host-2/b");
  EXPECT_EQ(rig.shelf->puts, Names{"host-2/b"});
  EXPECT_EQ(rig.beeps, 0);

  rig.menu.copyShelfRow(std::nullopt);  // not text
  EXPECT_EQ(rig.beeps, 1);
  rig.menu.copyShelfRow("gone");
  EXPECT_EQ(rig.beeps, 2);
  rig.shelf->putAnswers = false;
  rig.menu.copyShelfRow("a");
  EXPECT_EQ(rig.beeps, 3);
  EXPECT_EQ(rig.shelf->puts, (Names{"host-2/b", "a"}));
}

TEST(TrayMenuTest, RowFramesFitAndCentre) {
  struct Case {
    double width, height;
    tavrin::Rect frame;
  };
  const Case cases[] = {
      {56, 20, {0, 5, 28, 10}},    // wide: fills the width
      {10, 40, {11.5, 0, 5, 20}},  // tall: fills the height
      {7, 5, {0, 0, 28, 20}},      // small: enlarged
      {0, 0, {14, 10, 0, 0}},      // no size: nothing drawn
  };
  for (const auto& c : cases) EXPECT_EQ(RowCanvas::frameOf(c.width, c.height), c.frame) << c.width << "×" << c.height;
}

TEST(TrayMenuTest, TheMainMenuHasThreeSubmenusAndNoPaste) {
  const auto menus = TrayMenu::mainMenu();
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(menus[0].title, "Tavrin Veru");
  EXPECT_EQ(menus[1].title, "編集");
  EXPECT_EQ(menus[2].title, "ウインドウ");
  for (const auto& item : menus[1].items) EXPECT_NE(item.action, "paste");
  EXPECT_EQ(menus[2].items[3].action, "togglePinFromMenu");
}

}  // namespace tray_menu_test
}  // namespace qel::app
