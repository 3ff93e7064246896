#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "device/layouts/store_catalog.h"

namespace tavrin {
namespace store_catalog_test {

using wire::Json;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

std::optional<StoreCatalog> decode(const Json& json) { return StoreCatalog::decode(bytes(json.dump())); }

SkinSpec skin() {
  return SkinSpec{"#0A0F0A", std::nullopt, "#0F1A10",    "#183A1C", "#1E5A26", "#1F3B22", 1,         "#39FF6A",
                  3,         std::nullopt, std::nullopt, "#39FF6A", "#2DBF54", "#B6FFC8", "#39FF6A", "#1F3B22",
                  "#39FF6A", "medium",     "#0C140D",    "#1F3B22", 1,         "#39FF6A", 8,         "#2DBF54",
                  "#39FF6A", "#183A1C",    "dark"};
}

SkinSpec badSkin() {
  SkinSpec result = skin();
  result.deck = "green";
  return result;
}

StoreLayout layout() {
  return StoreLayout{
      CustomLayout::Base::blank,
      {{"k0", KeySwap::Key{11}}},
      {LayoutPart{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E61"), LayoutPart::Trackpad{true}, {0, 0, 0.5, 1}},
       LayoutPart{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E62"),
                  LayoutPart::Key{KeySwap::Combo{1, Modifiers::command}},
                  {0.5, 0, 0.5, 1}}}};
}

StoreItem item(std::string id, int64_t revision, std::string added = "2026-11-22") {
  return StoreItem{std::move(id),     revision,         {"テンキー", "Number Pad"},
                   {"説明", "About"}, std::move(added), std::nullopt,
                   std::nullopt,      layout()};
}

StoreItem skinItem(std::string id, int64_t revision, SkinSpec spec) {
  StoreItem result = item(std::move(id), revision);
  result.layout.reset();
  result.skin = std::move(spec);
  return result;
}

// The JSON of a good keyboard item, for tests to break.
Json itemJson() { return Json(*wire::toJson(item("kb.numpad", 2))); }

std::vector<std::string> ids(const std::vector<StoreItem>& items) {
  std::vector<std::string> result;
  for (const auto& entry : items) result.push_back(entry.id);
  return result;
}

TEST(StoreCatalog, VersionAndShape) {
  const Json items = Json::array();
  const std::vector<std::tuple<std::string, std::optional<int64_t>>> cases{
      {R"({"items": []})", 1},
      {R"({"items": [], "version": null})", 1},
      {R"({"items": [], "version": 3})", 3},
      {R"({"items": [], "version": "1"})", std::nullopt},
      {R"({"items": [], "version": 1.5})", std::nullopt},
      {R"({"items": [], "version": true})", std::nullopt},
      {R"({"version": 1})", std::nullopt},
      {R"({"items": null})", std::nullopt},
      {R"({"items": 3})", std::nullopt},
      {R"({"items": {}})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("items")", std::nullopt},
      {R"({"items": [})", std::nullopt},
      {"", std::nullopt},
      {"\xFF", std::nullopt},
      // A repeated key counts as its last value.
      {R"({"items": 3, "items": [], "version": "x", "version": 2})", 2},
      {R"({"items": [], "items": {}})", std::nullopt},
      {R"([{"items": []}])", std::nullopt},
  };
  for (const auto& [json, version] : cases) {
    const auto catalog = StoreCatalog::decode(bytes(json));
    EXPECT_EQ(catalog.has_value(), version.has_value()) << json;
    if (catalog && version) {
      EXPECT_EQ(catalog->version, *version) << json;
      EXPECT_TRUE(catalog->items.empty());
    }
  }
}

// Elements of "items" that cannot be read, each alone, then one good item.
std::vector<Json> badElementsThenGood() {
  std::vector<Json> elements{3, "item", nullptr, Json::array()};
  const auto broken = [&elements](auto change) {
    Json element = itemJson();
    change(element);
    elements.push_back(element);
  };
  broken([](Json& j) { j.erase("added"); });
  broken([](Json& j) { j["name"].erase("en"); });
  broken([](Json& j) { j["blurb"]["ja"] = 1; });
  broken([](Json& j) { j["revision"] = "2"; });
  broken([](Json& j) { j["revision"] = 2.5; });
  broken([](Json& j) { j["id"] = nullptr; });
  broken([](Json& j) { j["minVersion"] = 1.2; });
  broken([](Json& j) { j["layout"]["base"] = "curved"; });
  broken([](Json& j) { j["layout"].erase("swaps"); });
  broken([](Json& j) { j["layout"].erase("parts"); });
  broken([](Json& j) { j["layout"]["swaps"]["k0"] = {{"key", {{"_0", 70000}}}}; });
  broken([](Json& j) { j["layout"]["parts"][0]["frame"] = Json::array({0, 0, 1, 1}); });
  broken([](Json& j) {
    j["skin"] = *wire::toJson(skin());
    j["skin"].erase("legendWeight");
  });
  broken([](Json& j) { j["skin"] = "skin"; });

  Json good = itemJson();
  good["minVersion"] = nullptr;
  good["skin"] = nullptr;
  good["unknown"] = {{"any", 1}};
  elements.push_back(good);

  return elements;
}

TEST(StoreCatalog, BadElementsCostOnlyThemselves) {
  const std::vector<Json> elements = badElementsThenGood();
  const auto catalog = decode(Json{{"items", elements}, {"version", 2}});
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->version, 2);
  ASSERT_EQ(catalog->items.size(), 1u);
  EXPECT_EQ(catalog->items[0], item("kb.numpad", 2)) << "the good item, with its part ids";

  // Items are only the elements of the top level's "items", in their order.
  const Json other = itemJson();
  Json second = itemJson();
  second["id"] = "kb.second";
  const std::string nested = R"({"extra": {"items": [)" + other.dump() + R"(]}, "list": [)" + other.dump() +
                             R"(], "items": [)" + other.dump() + "," + second.dump() + "]}";
  const auto only = StoreCatalog::decode(bytes(nested));
  ASSERT_TRUE(only);
  EXPECT_EQ(ids(only->items), (std::vector<std::string>{"kb.numpad", "kb.second"}));
}

// The catalogue is read from the parser's events; reading each item's tree is
// the plain form that reading must equal, on good text, on bad elements and
// on text broken at any place.
TEST(StoreCatalog, StreamingReadEqualsTreeRead) {
  const auto same = [](const std::string& json) {
    const auto streamed = StoreCatalog::decode(bytes(json));
    EXPECT_EQ(streamed, StoreCatalog::decodeTree(bytes(json))) << json;
    return streamed;
  };
  StoreItem both = skinItem("both", 3, skin());
  both.layout = layout();
  both.minVersion = "1.2";
  const auto written = StoreCatalog{7, {item("kb.numpad", 2), both, skinItem("bad", 1, badSkin())}}.encoded();
  ASSERT_TRUE(written);
  const Json compact = Json::parse(text(*written));
  ASSERT_TRUE(same(text(*written)));
  ASSERT_TRUE(same(Json{{"items", badElementsThenGood()}}.dump()));
  EXPECT_EQ(same(R"({"items":[1,{"id":"a","revision":1,"name":{"ja":"x"},"blurb":{"ja":"y","en":"z"},)"
                 R"("added":"2026-01-01"},{"id":"skin.c","revision":1,"name":{"ja":"x","en":"X"},)"
                 R"("blurb":{"ja":"y","en":"Y"},"added":"2026-01-03","skin":{"deck":" #+0A84F"}}]})"),
            (StoreCatalog{1, {}}));

  // Cut short, one byte dropped, or one byte changed, at every place.
  const std::string good = compact.dump();
  for (size_t at = 0; at < good.size(); ++at) {
    same(good.substr(0, at));
    same(good.substr(0, at) + good.substr(at + 1));
    for (const char c : {'"', '1', '}', 'n'}) {
      std::string changed = good;
      changed[at] = c;
      same(changed);
    }
  }
}

TEST(StoreCatalog, Kinds) {
  StoreItem both = skinItem("a", 1, skin());
  both.layout = layout();
  StoreItem badWithLayout = item("b", 1);
  badWithLayout.skin = badSkin();
  StoreItem neither = item("c", 1);
  neither.layout.reset();

  const std::vector<std::pair<StoreItem, std::optional<StoreItem::Kind>>> cases{
      {skinItem("s", 1, skin()), StoreItem::Kind::skin},
      {item("k", 1), StoreItem::Kind::keyboard},
      {both, StoreItem::Kind::skin},
      {badWithLayout, std::nullopt},
      {skinItem("x", 1, badSkin()), std::nullopt},
      {neither, std::nullopt},
  };
  for (const auto& [entry, kind] : cases) EXPECT_EQ(entry.kind(), kind) << entry.id;
  EXPECT_EQ(fromRawValue<StoreItem::Kind>("keyboard"), StoreItem::Kind::keyboard);
  EXPECT_EQ(fromRawValue<StoreItem::Kind>("Skin"), std::nullopt);

  // Items without a kind survive reading and writing; only the merge drops them.
  const StoreCatalog catalog{4, {neither, badWithLayout, both}};
  const auto written = catalog.encoded();
  ASSERT_TRUE(written);
  EXPECT_EQ(StoreCatalog::decode(*written), catalog);
  EXPECT_EQ(ids(StoreCatalog::merged({catalog}, "1")), (std::vector<std::string>{"a"}));
}

TEST(StoreCatalog, EncodedForm) {
  StoreItem full = skinItem("skin.x", 3, skin());
  full.minVersion = "1.2";
  full.layout = layout();
  const StoreCatalog catalog{1, {full, item("kb.y", 1)}};
  const auto written = catalog.encoded();
  ASSERT_TRUE(written);
  const std::string out = text(*written);
  EXPECT_EQ(StoreCatalog::decode(*written), catalog);

  // Keys sorted at every level; indented, one member per line.
  const auto order = [&out](std::vector<std::string> keys, size_t from = 0) {
    for (const auto& key : keys) {
      const size_t at = out.find("\"" + key + "\":", from);
      ASSERT_NE(at, std::string::npos) << key;
      from = at;
    }
  };
  order({"items",         "added", "blurb",     "en",     "ja",         "id",   "layout",   "base", "parts",
         "frame",         "id",    "kind",      "swaps",  "minVersion", "name", "revision", "skin", "appearance",
         "barActiveFill", "deck",  "keyBorder", "legend", "version"});
  EXPECT_LT(out.rfind("\"items\":"), out.rfind("\"version\":"));
  EXPECT_NE(out.find("\n    {\n"), std::string::npos) << out.substr(0, 200);
  // Absent optionals are left out, not null; the second item has no minVersion.
  EXPECT_EQ(out.find("null"), std::string::npos);
  EXPECT_EQ(out.find("\"well\""), std::string::npos);
  EXPECT_EQ(out.find("\"minVersion\""), out.rfind("\"minVersion\""));

  EXPECT_EQ(StoreCatalog{}.encoded().has_value(), true);
  EXPECT_EQ(StoreCatalog::decode(*StoreCatalog{}.encoded()), StoreCatalog{});

  const double inf = std::numeric_limits<double>::infinity();
  StoreCatalog bad = catalog;
  bad.items[0].skin->keyRadius = inf;
  EXPECT_EQ(bad.encoded(), std::nullopt);
  bad = catalog;
  bad.items[0].skin->keyDepth = std::nan("");
  EXPECT_EQ(bad.encoded(), std::nullopt);
  bad = catalog;
  bad.items[1].layout->parts[1].frame.height = -inf;
  EXPECT_EQ(bad.encoded(), std::nullopt);
  bad = catalog;
  bad.items[1].name.en = "\xC3";  // not UTF-8
  EXPECT_EQ(bad.encoded(), std::nullopt);
}

TEST(StoreCatalog, Compare) {
  const auto max = std::to_string(std::numeric_limits<int64_t>::max());
  const auto min = std::to_string(std::numeric_limits<int64_t>::min());
  const std::vector<std::tuple<std::string, std::string, int>> cases{
      {"1.0", "1", 0},
      {"1.2.3", "1.10", -1},
      {"1.10", "1.9", 1},
      {"v2", "1", -1},  // "v2" counts 0
      {"", "0", 0},
      {"", "", 0},
      {"1..2", "1.2", 0},
      {".1.", "1", 0},
      {"1.-1", "1", -1},
      {"1.+2", "1.2", 0},
      {"1.2a", "1", 0},
      {"1. 2", "1", 0},
      {"1.+", "1", 0},
      {"2", "10", -1},
      {max, "1", 1},
      {"9223372036854775808", "0", 0},  // past Int64: 0
      {"1." + max + "0", "1", 0},
      {min, "0", -1},
      {"-9223372036854775809", "0", 0},
      {"0001.02", "1.2", 0},
  };
  for (const auto& [left, right, expected] : cases) {
    EXPECT_EQ(StoreCatalog::compare(left, right), expected) << left << " vs " << right;
    EXPECT_EQ(StoreCatalog::compare(right, left), -expected) << right << " vs " << left;
  }
}

TEST(StoreCatalog, Merge) {
  const StoreCatalog one{1, {item("kb.numpad", 1), skinItem("skin.snow", 1, skin())}};
  EXPECT_EQ(StoreCatalog::merged({one, one}, "1"), StoreCatalog::merged({one}, "1"));
  // Same date: by id.
  EXPECT_EQ(ids(StoreCatalog::merged({one}, "1")), (std::vector<std::string>{"kb.numpad", "skin.snow"}));

  const StoreCatalog first{1, {item("kb.a", 1)}};
  const StoreCatalog second{1, {item("kb.a", 2)}};
  for (const auto& order : {std::vector{first, second}, std::vector{second, first}}) {
    const auto merged = StoreCatalog::merged(order, "1");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].revision, 2);
  }

  StoreItem early = item("kb.a", 2);
  StoreItem late = item("kb.a", 2);
  late.name.en = "Later";
  EXPECT_EQ(StoreCatalog::merged({StoreCatalog{1, {early}}, StoreCatalog{1, {late}}}, "1"),
            std::vector<StoreItem>{early});

  // A newer revision that fails never hides an older one that passes.
  const StoreCatalog broken{1, {skinItem("skin.a", 3, badSkin())}};
  const StoreCatalog fine{1, {skinItem("skin.a", 1, skin())}};
  for (const auto& order : {std::vector{broken, fine}, std::vector{fine, broken}}) {
    const auto merged = StoreCatalog::merged(order, "1");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].revision, 1);
  }
  StoreItem tooNew = item("kb.a", 5);
  tooNew.minVersion = "99";
  EXPECT_EQ(StoreCatalog::merged({StoreCatalog{1, {tooNew}}, first}, "1"), first.items);
}

TEST(StoreCatalog, MinimumVersion) {
  const auto needing = [](std::string id, std::string version) {
    StoreItem result = item(std::move(id), 1);
    result.minVersion = std::move(version);
    return result;
  };
  const StoreCatalog catalog{
      1, {needing("a", "1.9"), needing("b", "1.11"), needing("c", "1.2.0"), needing("d", "1.10"), item("e", 1)}};
  EXPECT_EQ(ids(StoreCatalog::merged({catalog}, "1.10")), (std::vector<std::string>{"a", "c", "d", "e"}));
  EXPECT_EQ(ids(StoreCatalog::merged({catalog}, "1.2")), (std::vector<std::string>{"c", "e"}));
  EXPECT_EQ(ids(StoreCatalog::merged({catalog}, "")), (std::vector<std::string>{"e"}));
}

TEST(StoreCatalog, MergeOrder) {
  const StoreCatalog catalog{
      1,
      {item("skin-less.b", 1, "2026-01-05"), item("kb.numpad", 1, "2026-11-22"), item("a.old", 1, "2025-12-31"),
       item("skin.snow", 1, "2026-11-22"), item("z.new", 1, "2027-01-01")}};
  EXPECT_EQ(ids(StoreCatalog::merged({catalog}, "1")),
            (std::vector<std::string>{"z.new", "kb.numpad", "skin.snow", "skin-less.b", "a.old"}));

  // Canonically equal ids are one id, and texts order by their composed
  // form: "é" composed or decomposed sorts as U+00E9, after "f".
  const StoreCatalog accents{1, {item("caf\u00E9", 1), item("cafe\u0301", 2), item("caff", 1)}};
  const auto merged = StoreCatalog::merged({accents}, "1");
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].id, "caff");
  EXPECT_EQ(merged[1].id, "cafe\u0301");
  EXPECT_EQ(merged[1].revision, 2);
}

TEST(StoreText, Localized) {
  const StoreText text{"テンキー", "Number Pad"};
  using Languages = std::vector<std::string>;
  const std::vector<std::tuple<Languages, Languages, std::string>> cases{
      {{"ja-JP"}, {}, "テンキー"}, {{"ja"}, {"en"}, "テンキー"}, {{"en-GB"}, {"ja"}, "Number Pad"},
      {{"fr"}, {}, "Number Pad"},  {{"JA"}, {}, "Number Pad"},   {{}, {"ja-JP", "en"}, "テンキー"},
      {{}, {"de"}, "Number Pad"},  {{}, {}, "Number Pad"},       {{"", "ja"}, {}, "Number Pad"},
  };
  for (const auto& [localizations, languages, expected] : cases) {
    EXPECT_EQ(text.localized(localizations, languages), expected);
  }
}

TEST(StoreLayout, CustomLayout) {
  const StoreLayout source = layout();
  const CustomLayout made = source.customLayout("Mine", "kb.numpad", 2);
  EXPECT_EQ(made.name, "Mine");
  EXPECT_EQ(made.base, source.base);
  EXPECT_EQ(made.swaps, source.swaps);
  EXPECT_FALSE(made.snaps);
  EXPECT_EQ(made.storeItem, "kb.numpad");
  EXPECT_EQ(made.storeRevision, 2);
  EXPECT_EQ(made.storeEdited, std::nullopt);
  ASSERT_EQ(made.parts.size(), source.parts.size());
  for (size_t i = 0; i < made.parts.size(); ++i) {
    EXPECT_NE(made.parts[i].id, source.parts[i].id);
    EXPECT_EQ(made.parts[i].kind, source.parts[i].kind);
    EXPECT_EQ(made.parts[i].frame, source.parts[i].frame);
  }
  EXPECT_NE(source.customLayout("Mine", "kb.numpad", 2).id, made.id);
}

CustomLayout fromStore(std::string name, std::string storeItem, std::optional<int64_t> revision = std::nullopt,
                       std::optional<bool> edited = std::nullopt) {
  CustomLayout result{*Uuid::random(), std::move(name), CustomLayout::Base::macbook, {}, {}, true, std::move(storeItem),
                      revision,        edited};
  return result;
}

TEST(CustomLayoutFromStore, UpdatedToNewerRevision) {
  const CustomLayout mine = fromStore("My pad", "kb.numpad");
  EXPECT_EQ(mine.updated(item("kb.numpad", 1)), std::nullopt);  // absent counts as revision 1

  const StoreItem newer = item("kb.numpad", 2);
  const auto updated = mine.updated(newer);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, mine.id);
  EXPECT_EQ(updated->name, "My pad");
  EXPECT_EQ(updated->base, CustomLayout::Base::blank);
  EXPECT_EQ(updated->swaps, newer.layout->swaps);
  EXPECT_FALSE(updated->snaps);
  EXPECT_EQ(updated->storeItem, "kb.numpad");
  EXPECT_EQ(updated->storeRevision, 2);
  EXPECT_EQ(updated->storeEdited, std::nullopt);
  ASSERT_EQ(updated->parts.size(), newer.layout->parts.size());
  EXPECT_NE(updated->parts[0].id, newer.layout->parts[0].id);

  EXPECT_TRUE(fromStore("x", "kb.numpad", std::nullopt, false).updated(newer));
  EXPECT_EQ(fromStore("x", "kb.numpad", std::nullopt, true).updated(newer), std::nullopt);
  EXPECT_EQ(fromStore("x", "kb.numpad", 2).updated(newer), std::nullopt);
  EXPECT_EQ(fromStore("x", "kb.numpad", 3).updated(newer), std::nullopt);
  EXPECT_EQ(fromStore("x", "kb.video").updated(newer), std::nullopt);
  CustomLayout own = fromStore("x", "");
  own.storeItem.reset();
  EXPECT_EQ(own.updated(newer), std::nullopt);
  StoreItem noLayout = skinItem("kb.numpad", 5, skin());
  EXPECT_EQ(mine.updated(noLayout), std::nullopt);
}

TEST(CustomLayoutFromStore, UpdatedList) {
  const std::vector<StoreItem> items{item("kb.numpad", 2), item("kb.numpad", 9), item("kb.video", 1)};
  CustomLayout own = fromStore("Own", "");
  own.storeItem.reset();
  const std::vector<CustomLayout> layouts{own, fromStore("Pad", "kb.numpad"), fromStore("Video", "kb.video"),
                                          fromStore("Gone", "kb.gone")};
  const auto updated = CustomLayout::updated({layouts}, items);
  ASSERT_TRUE(updated);
  ASSERT_EQ(updated->size(), layouts.size());
  EXPECT_EQ((*updated)[0], layouts[0]);
  EXPECT_EQ((*updated)[1].storeRevision, 2) << "the first item of that id";
  EXPECT_EQ((*updated)[1].id, layouts[1].id);
  EXPECT_EQ((*updated)[2], layouts[2]);
  EXPECT_EQ((*updated)[3], layouts[3]);

  EXPECT_EQ(CustomLayout::updated({*updated}, items), std::nullopt);
  EXPECT_EQ(CustomLayout::updated({}, items), std::nullopt);
  EXPECT_EQ(CustomLayout::updated({layouts}, {}), std::nullopt);
  // A stored list with a layout left out is not rewritten: it would be lost.
  EXPECT_EQ(CustomLayout::updated({layouts, 1}, items), std::nullopt);
}

TEST(CustomLayoutFromStore, Renamed) {
  const std::vector<StoreItem> items{item("kb.numpad", 2), item("kb.video", 1)};
  const auto english = [](const StoreItem& entry) { return entry.name.en; };
  const auto japanese = [](const StoreItem& entry) { return entry.name.ja; };
  CustomLayout own = fromStore("テンキー", "");
  own.storeItem.reset();
  const std::vector<CustomLayout> layouts{fromStore("テンキー", "kb.numpad"), fromStore("My keys", "kb.numpad"), own,
                                          fromStore("テンキー", "kb.gone"),
                                          fromStore("Number Pad", "kb.video", 1, true)};

  const auto renamed = CustomLayout::renamed({layouts}, items, english);
  ASSERT_TRUE(renamed);
  ASSERT_EQ(renamed->size(), layouts.size());
  CustomLayout expected = layouts[0];
  expected.name = "Number Pad";
  EXPECT_EQ((*renamed)[0], expected);
  for (size_t i = 1; i < layouts.size(); ++i) EXPECT_EQ((*renamed)[i], layouts[i]) << i;

  EXPECT_EQ(CustomLayout::renamed({*renamed}, items, english), std::nullopt);
  const auto back = CustomLayout::renamed({*renamed}, items, japanese);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[0].name, "テンキー");
  EXPECT_EQ((*back)[4].name, "テンキー") << "an edited layout still follows the language";
  EXPECT_EQ(CustomLayout::renamed({}, items, english), std::nullopt);
  EXPECT_EQ(CustomLayout::renamed({layouts, 1}, items, english), std::nullopt);
}

}  // namespace store_catalog_test
}  // namespace tavrin
