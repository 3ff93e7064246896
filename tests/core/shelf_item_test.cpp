#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <unordered_set>

#include "core/shelf_item.h"
#include "core/wire_coding.h"
#include "tests/support/sample_shelf_item.h"

namespace tavrin {
namespace shelf_item_test {

TEST(ShelfItem, FileNames) {
  const std::string japanese = "\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8.pdf";  // 報告書.pdf
  for (const std::string& name : {std::string("report.pdf"), std::string(".hidden"), std::string("a name with spaces"),
                                  japanese, std::string(255, 'n'), std::string("trailing dot."), std::string("...")})
    EXPECT_TRUE(ShelfItem::isFileName(name)) << name;

  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                  std::string("a:b"), std::string("a\\b"), std::string("a\tb"), std::string("a\nb"),
                                  std::string("a\x7f"
                                              "b"),
                                  std::string("a\0b", 3), std::string(256, 'n'), std::string("bad \xFF utf8")})
    EXPECT_FALSE(ShelfItem::isFileName(name)) << testing::PrintToString(name);

  // Names that show other than they are.
  for (const char* name : {"evil\u202Egpj.exe", "a\u202Ab", "a\u2066b\u2069", "\u200Freport.pdf", "a\u061Cb",
                           "re\u200Bport.pdf", "report\u2060.pdf", "\uFEFFreport.pdf", "a\u0085b", "a\u009Bb",
                           "line\u2028break", "re\u200Cport.pdf", "report.pdf\u200D", "\u0645\u200C\u200C\u0645"})
    EXPECT_FALSE(ShelfItem::isFileName(name)) << testing::PrintToString(std::string(name));
  // The joiners where they belong: a Persian word, a family emoji.
  for (const char* name :
       {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt", "\U0001F468\u200D\U0001F469\u200D\U0001F467.png"})
    EXPECT_TRUE(ShelfItem::isFileName(name)) << name;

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

ShelfItem textItem() { return test::sampleTextItem(); }

std::vector<std::string> keysOf(const ShelfItem& item) {
  std::vector<std::string> keys;
  const auto json = wire::encode(item);
  if (!json) return keys;
  // Parsed back into the ordered form, the keys keep their written order.
  const auto parsed = wire::OrderedJson::parse(*json);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ShelfItemJSON, WritesOnlyTheKeysThatHaveValues) {
  const std::vector<std::string> nine = {"id", "kind", "preview", "bytes", "from", "fromKind", "at", "pinned", "print"};
  EXPECT_EQ(wire::encode(textItem()),
            R"({"id":"5E1F0C2A-8B7D-4E21-9C3B-2F6A1D0E9B47","kind":"text","preview":"hello","bytes":5,)"
            R"("from":"Pixel","fromKind":"phone","at":1765700000.25,"pinned":false,"print":"d92743ef07799a9d"})");
  EXPECT_EQ(keysOf(textItem()), nine);

  ShelfItem secret = textItem();
  secret.preview = "";
  secret.secret = true;
  auto withSecret = nine;
  withSecret.push_back("secret");
  EXPECT_EQ(keysOf(secret), withSecret);

  ShelfItem picture = textItem();
  picture.kind = ShelfItem::Kind::image;
  picture.width = 640;
  picture.height = 480;
  EXPECT_EQ(keysOf(picture), (std::vector<std::string>{"id", "kind", "preview", "bytes", "width", "height", "from",
                                                       "fromKind", "at", "pinned", "print"}));

  ShelfItem file = textItem();
  file.kind = ShelfItem::Kind::file;
  file.name = "report.pdf";
  file.saved = false;
  auto withFile = nine;
  withFile.insert(withFile.end(), {"name", "saved"});
  EXPECT_EQ(keysOf(file), withFile);

  ShelfItem link = textItem();
  link.at = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(wire::encode(link));  // not a number JSON can hold
}

TEST(ShelfItemJSON, RoundTripsEveryField) {
  ShelfItem item = textItem();
  item.kind = ShelfItem::Kind::file;
  item.width = 1;
  item.height = 2;
  item.pinned = true;
  item.name = "a b.txt";
  item.saved = true;
  item.secret = false;
  item.connection = "corvane://100.100.10.20:5290/#vnc";
  item.expires = 1765700600.5;
  const auto text = wire::encode(item);
  ASSERT_TRUE(text);
  EXPECT_EQ(wire::decode<ShelfItem>(*text), item);
}

TEST(ShelfItemJSON, ReadingChecksPresenceAndTypes) {
  const auto base = *wire::toJson(textItem());
  const auto read = [&](auto change) {
    wire::Json json = wire::Json::parse(base.dump());
    change(json);
    return wire::fromJson<ShelfItem>(json);
  };
  EXPECT_EQ(read([](wire::Json&) {}), textItem());

  auto nulls = read([](wire::Json& j) { j["width"] = nullptr, j["name"] = nullptr, j["expires"] = nullptr; });
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->width);
  EXPECT_FALSE(nulls->name);
  EXPECT_TRUE(read([](wire::Json& j) { j["unknown"] = {1, 2}; }));
  EXPECT_EQ(read([](wire::Json& j) { j["at"] = 1765700000; })->at, 1765700000.0);

  const std::vector<std::pair<const char*, std::function<void(wire::Json&)>>> refused = {
      {"no print", [](wire::Json& j) { j.erase("print"); }},
      {"no pinned", [](wire::Json& j) { j.erase("pinned"); }},
      {"null id", [](wire::Json& j) { j["id"] = nullptr; }},
      {"kind video", [](wire::Json& j) { j["kind"] = "video"; }},
      {"kind in capitals", [](wire::Json& j) { j["kind"] = "Text"; }},
      {"bytes as text", [](wire::Json& j) { j["bytes"] = "5"; }},
      {"bytes with a fraction", [](wire::Json& j) { j["bytes"] = 5.5; }},
      {"pinned as number", [](wire::Json& j) { j["pinned"] = 1; }},
      {"at as text", [](wire::Json& j) { j["at"] = "now"; }},
      {"width as text", [](wire::Json& j) { j["width"] = "640"; }},
      {"secret as text", [](wire::Json& j) { j["secret"] = "yes"; }},
      {"not an object", [](wire::Json& j) { j = wire::Json::array(); }},
  };
  for (const auto& [what, change] : refused) EXPECT_FALSE(read(change)) << what;
}

TEST(ShelfItem, KindWordsAndHashing) {
  for (auto kind : allCases<ShelfItem::Kind>()) EXPECT_EQ(fromRawValue<ShelfItem::Kind>(rawValue(kind)), kind);
  EXPECT_EQ(rawValue(ShelfItem::Kind::image), "image");

  ShelfItem a = textItem();
  ShelfItem b = a;
  b.expires = 5;
  std::unordered_set<ShelfItem> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace shelf_item_test
}  // namespace tavrin
