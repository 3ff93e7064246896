#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "core/shelf_item.h"

namespace tavrin {
namespace {

TEST(ShelfItem, FileNames) {
  const std::string japanese = "\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8.pdf";  // 報告書.pdf
  for (const std::string& name : {std::string("report.pdf"), std::string(".hidden"), std::string("a name with spaces"),
                                 japanese, std::string(255, 'n'), std::string("trailing dot."), std::string("...")})
    EXPECT_TRUE(ShelfItem::isFileName(name)) << name;

  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("a:b"),
        std::string("a\\b"), std::string("a\tb"), std::string("a\nb"), std::string("a\x7f" "b"),
        std::string("a\0b", 3), std::string(256, 'n'), std::string("bad \xFF utf8")})
    EXPECT_FALSE(ShelfItem::isFileName(name)) << testing::PrintToString(name);

  // 100 Japanese characters are 100 characters but 300 bytes: more than a
  // file name may hold here.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xE6\x97\xA5";
  EXPECT_FALSE(ShelfItem::isFileName(wide));
  EXPECT_TRUE(ShelfItem::isFileName(wide.substr(0, 255)));
}

TEST(ShelfItem, Limits) {
  EXPECT_EQ(ShelfItem::maxFileBytes, 1073741824);
  EXPECT_EQ(ShelfItem::maxFileNameLength, 255u);
  EXPECT_EQ(ShelfItem::maxItems, 50);
  EXPECT_EQ(ShelfItem::maxAge, 7 * 24 * 3600.0);
  EXPECT_EQ(ShelfItem::maxImageBytes, 200 * 1024 * 1024);
  EXPECT_EQ(ShelfItem::maxPinned, 50);
  EXPECT_EQ(ShelfItem::previewLength, 200u);
  EXPECT_EQ(ShelfItem::maxNameLength, 100u);
  EXPECT_EQ(ShelfItem::thumbSide, 480);
}

TEST(ShelfItem, KindWordsAndHashing) {
  for (auto kind : {ShelfItem::Kind::text, ShelfItem::Kind::image, ShelfItem::Kind::file})
    EXPECT_EQ(shelfItemKind(kindName(kind)), kind);
  EXPECT_FALSE(shelfItemKind("video"));
  EXPECT_FALSE(shelfItemKind("Text"));

  ShelfItem a;
  a.id = "A";
  ShelfItem b = a;
  b.expires = 5;
  std::unordered_set<ShelfItem> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace tavrin
