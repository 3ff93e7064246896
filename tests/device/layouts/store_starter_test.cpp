#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "device/layouts/store_starter.h"

namespace tavrin {
namespace store_starter_test {

TEST(StoreStarter, Catalog) {
  const StoreCatalog& catalog = StoreStarter::catalog();
  EXPECT_EQ(catalog.version, 1);
  const std::vector<std::string> tableOrder{"skin.snow",    "skin.terminal",  "skin.retro", "skin.sakura",
                                            "skin.deepsea", "kb.numpad",      "kb.present", "kb.video",
                                            "kb.trackball", "kb.caps-control"};
  std::vector<std::string> ids;
  for (const auto& item : catalog.items) {
    ids.push_back(item.id);
    EXPECT_EQ(item.added, "2026-11-22");
    EXPECT_EQ(item.minVersion, std::nullopt);
    const bool skin = item.id.starts_with("skin.");
    EXPECT_EQ(item.kind(), skin ? StoreItem::Kind::skin : StoreItem::Kind::keyboard) << item.id;
    EXPECT_EQ(item.skin.has_value(), skin);
    EXPECT_EQ(item.layout.has_value(), !skin);
  }
  EXPECT_EQ(ids, tableOrder);

  std::vector<std::string> merged;
  for (const auto& item : StoreCatalog::merged({catalog}, "1.0")) merged.push_back(item.id);
  EXPECT_EQ(merged,
            (std::vector<std::string>{"kb.caps-control", "kb.numpad", "kb.present", "kb.trackball", "kb.video",
                                      "skin.deepsea", "skin.retro", "skin.sakura", "skin.snow", "skin.terminal"}));

  const StoreItem& numpad = catalog.items[5];
  EXPECT_EQ(numpad.revision, 2);
  EXPECT_EQ(numpad.name, (StoreText{"テンキー", "Number Pad"}));
  EXPECT_EQ(catalog.items[9].revision, 1);
  EXPECT_EQ(catalog.items[9].layout->swaps, KeyboardLayouts::swaps(QuickSwap::capsToControl));
  EXPECT_EQ(catalog.items[7].blurb.ja, "J・K・L で再生、I・O で範囲、⌘B で切る。横のスクロールで送る");
  EXPECT_EQ(catalog.items[6].layout->parts[7].kind,
            LayoutPart::Kind(LayoutPart::Key{KeySwap::Combo{35, Modifiers(uint8_t{12})}}));
}

// Every keyboard sheet is covered once, but for the two bottom corner cells.
TEST(StoreStarter, KeyboardSheets) {
  for (size_t i = 5; i < 9; ++i) {
    const auto& item = StoreStarter::catalog().items[i];
    EXPECT_EQ(item.layout->base, CustomLayout::Base::blank);
    EXPECT_TRUE(item.layout->swaps.empty());
    std::vector<int> cover(8 * 4, 0);  // cells of 1/8 by 1/4
    for (const auto& part : item.layout->parts) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
          const Rect cell{(x + 0.5) / 8, (y + 0.5) / 4, 0, 0};
          if (cell.x > part.frame.minX() && cell.x < part.frame.maxX() && cell.y > part.frame.minY() &&
              cell.y < part.frame.maxY()) {
            ++cover[y * 8 + x];
          }
        }
      }
    }
    for (int c = 0; c < 32; ++c) {
      const bool corner = c == 3 * 8 || c == 3 * 8 + 7;
      EXPECT_EQ(cover[c], corner ? 0 : 1) << item.id << " cell " << c;
    }
  }
}

TEST(StoreStarter, RoundTripAndSkins) {
  const StoreCatalog& catalog = StoreStarter::catalog();
  const auto written = catalog.encoded();
  ASSERT_TRUE(written);
  EXPECT_EQ(StoreCatalog::decode(*written), catalog);

  const SkinSpec& terminal = *catalog.items[1].skin;
  EXPECT_FALSE(terminal.well || terminal.keyShadow || terminal.keyDepth);
  const auto json = wire::toJson(terminal);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->size(), 24u);
  for (const char* key : {"well", "keyShadow", "keyDepth"}) EXPECT_FALSE(json->contains(key)) << key;

  const SkinSpec& snow = *catalog.items[0].skin;
  EXPECT_EQ(snow.keyActiveBorder, "#0A84FFB3");
  EXPECT_EQ(snow.keyDepth, 1.5);
  EXPECT_EQ(catalog.items[2].skin->keyDepth, 2.5);
  EXPECT_EQ(catalog.items[4].skin->appearance, "dark");
}

TEST(StoreStarter, BuiltOnceForAllThreads) {
  // CTest runs each test in a process of its own, so these threads make the
  // first use; run with the others in one process they still check that
  // every thread sees the one value.
  constexpr size_t threads = 8;
  std::vector<const StoreCatalog*> seen(threads);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < threads; ++i) workers.emplace_back([&seen, i] { seen[i] = &StoreStarter::catalog(); });
  for (auto& worker : workers) worker.join();
  for (const auto* catalog : seen) EXPECT_EQ(catalog, &StoreStarter::catalog());
  const StoreCatalog copy = StoreStarter::catalog();
  EXPECT_EQ(copy, StoreStarter::catalog());
}

}  // namespace store_starter_test
}  // namespace tavrin
