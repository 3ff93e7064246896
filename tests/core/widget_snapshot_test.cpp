#include "core/widget_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/uuid.h"

namespace tavrin {
namespace widget_snapshot_test {

using Row = WidgetSnapshot::Row;

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(WidgetSnapshot, EncodesByteForByte) {
  const Row text{"A1B2", Row::Kind::text, "a/b 日本語のメモ", "iPhone", "phone", 1700000000, false, std::nullopt};
  const Row picture{"C3", Row::Kind::image, "画像 10×20", "Mac mini", "mac", 1700000000.25, true, "C3.jpg"};
  const Row file{"D4", Row::Kind::file, "say \"hi\"\\\n\t\x01", "x", "", 0.5, false, std::nullopt};
  const struct {
    std::vector<Row> rows;
    std::string bytes;
  } cases[] = {
      {{}, R"({"rows":[]})"},
      {{text},
       R"({"rows":[{"at":1700000000,"from":"iPhone","fromKind":"phone","id":"A1B2","kind":"text","pinned":false,)"
       R"("title":"a\/b 日本語のメモ"}]})"},
      {{picture, file},
       R"({"rows":[{"at":1700000000.25,"from":"Mac mini","fromKind":"mac","id":"C3","kind":"image","pinned":true,)"
       R"("thumb":"C3.jpg","title":"画像 10×20"},)"
       R"({"at":0.5,"from":"x","fromKind":"","id":"D4","kind":"file","pinned":false,)"
       R"("title":"say \"hi\"\\\n\t\u0001"}]})"},
  };
  for (const auto& c : cases) {
    const WidgetSnapshot snapshot{c.rows};
    const auto encoded = snapshot.encode();
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, c.bytes);
    EXPECT_EQ(WidgetSnapshot::decode(*encoded), snapshot);
  }
}

TEST(WidgetSnapshot, EncodingFailsOnWhatJSONCannotCarry) {
  for (const double at : {NAN, INFINITY, -INFINITY}) {
    Row row{"A", Row::Kind::text, "t", "f", "mac", at, false, std::nullopt};
    EXPECT_FALSE((WidgetSnapshot{{row}}.encode())) << at;
  }
  Row broken{"A", Row::Kind::text, "bad \xFF text", "f", "mac", 1, false, std::nullopt};
  EXPECT_FALSE((WidgetSnapshot{{broken}}.encode()));
  // Numbers far from today still read back exactly.
  for (const double at : {1e300, -1e-300, 1e21, 123.456, -0.0}) {
    Row row{"A", Row::Kind::text, "t", "f", "mac", at, false, std::nullopt};
    const auto decoded = WidgetSnapshot::decode(*WidgetSnapshot{{row}}.encode());
    ASSERT_TRUE(decoded) << at;
    EXPECT_EQ(decoded->rows[0].at, at);
  }
}

TEST(WidgetSnapshot, DecodingIsStrict) {
  const std::string good = R"({"at":1,"from":"f","fromKind":"mac","id":"g","kind":"text","pinned":false,"title":"t"})";
  auto doc = [&](const std::string& middle) { return R"({"rows":[)" + good + "," + middle + "," + good + "]}"; };
  auto row = [](const std::string& fields) { return "{" + fields + "}"; };
  const std::string base = R"("at":2,"from":"f","fromKind":"phone","id":"x","pinned":true,"title":"t")";
  const struct {
    std::string text;
    std::optional<std::optional<std::string>> thumb;  // nothing: the feed does not read
  } cases[] = {
      {doc(row(base + R"(,"kind":"image","thumb":"x.jpg")")), std::optional<std::string>("x.jpg")},
      {doc(row(base + R"(,"kind":"image","thumb":null)")), std::optional<std::string>()},
      {doc(row(base + R"(,"kind":"file")")), std::optional<std::string>()},
      {doc(row(base + R"(,"kind":"text","extra":[1,{"a":null}])")), std::optional<std::string>()},
      // Any order and spacing.
      {"{ \"rows\" : [ " + good + " ,\n" + row(R"("kind" : "image", )" + base) + ",\t" + good + " ] , \"v\": 2 }",
       std::optional<std::string>()},
      {doc(row(base + R"(,"kind":"Text")")), std::nullopt},
      {doc(row(base + R"(,"kind":"picture")")), std::nullopt},
      {doc(row(base + R"(,"kind":"")")), std::nullopt},
      {doc(row(base + R"(,"kind":3)")), std::nullopt},
      {doc(row(base + R"(,"kind":"image","thumb":7)")), std::nullopt},
      {doc(row(base + R"(,"kind":"image","thumb":{})")), std::nullopt},
      {doc(row(R"("at":2,"from":"f","fromKind":"phone","id":"x","pinned":"true","title":"t","kind":"text")")),
       std::nullopt},
      {doc(row(R"("from":"f","fromKind":"phone","id":"x","pinned":true,"title":"t","kind":"text")")), std::nullopt},
      {doc(row(R"("at":"2","from":"f","fromKind":"phone","id":"x","pinned":true,"title":"t","kind":"text")")),
       std::nullopt},
      {doc(row(R"("at":2,"from":"f","fromKind":"phone","id":"x","pinned":true,"title":null,"kind":"text")")),
       std::nullopt},
      {doc("[]"), std::nullopt},
      {"[" + good + "]", std::nullopt},
      {R"({"rows":{}})", std::nullopt},
      {R"({"row":[]})", std::nullopt},
      {R"({"rows":[)" + good, std::nullopt},
      {R"({"rows":[{"at":1,"from":"f\xC3","fromKind":"mac","id":"g","kind":"text","pinned":false,"title":"t"}]})",
       std::nullopt},
      {R"({"rows":[{"at":1,"from":"\ud800","fromKind":"mac","id":"g","kind":"text","pinned":false,"title":"t"}]})",
       std::nullopt},
      {R"({"rows":[]} {})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = WidgetSnapshot::decode(c.text);
    ASSERT_EQ(read.has_value(), c.thumb.has_value()) << c.text;
    if (!read) continue;
    ASSERT_EQ(read->rows.size(), 3u) << c.text;
    EXPECT_EQ(read->rows[1].thumb, *c.thumb) << c.text;
    EXPECT_EQ(read->rows[1].id, "x");
  }
}

TEST(WidgetSnapshot, ReadsTheContainersFile) {
  const auto folder = std::filesystem::temp_directory_path() / ("widget-snapshot-" + Uuid::random()->text());
  std::filesystem::create_directories(folder);
  const auto file = folder / "widget.json";
  EXPECT_FALSE(WidgetSnapshot::read(folder));
  const WidgetSnapshot snapshot{{{"a", Row::Kind::text, "t", "f", "mac", 5, false, std::nullopt}}};
  std::ofstream(file, std::ios::binary) << *snapshot.encode();
  EXPECT_EQ(WidgetSnapshot::read(folder), snapshot);
  // Beyond the size a feed can have, even when it is valid JSON.
  std::ofstream(file, std::ios::binary) << R"({"rows":[]})" << std::string(WidgetSnapshot::maxFileBytes, ' ');
  EXPECT_FALSE(WidgetSnapshot::read(folder));
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "inside");
  EXPECT_FALSE(WidgetSnapshot::read(folder));
  std::filesystem::remove_all(folder);
}

TEST(WidgetSnapshot, ContainerFollowsTheDataHome) {
  const std::string group(WidgetSnapshot::groupID);
  EXPECT_EQ(group, "T7QEL4VRN2.jp.fenwit.corvane.host");
  EXPECT_EQ(WidgetSnapshot::container({{"TAVRIN_HOME", "/t"}, {"XDG_DATA_HOME", "/x"}}), "/t/data/" + group);
  EXPECT_EQ(WidgetSnapshot::container({{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}), "/x/" + group);
  EXPECT_EQ(WidgetSnapshot::container({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}}), "/h/.local/share/" + group);
  EXPECT_EQ(WidgetSnapshot::container({}), "/tmp/.local/share/" + group);
}

TEST(WidgetSnapshot, CopyLinks) {
  const std::string acute = "e\xCC\x81";  // one character of two scalars
  const std::string acuteEncoded = "e%CC%81";
  const struct {
    std::string link;
    std::optional<std::string> id;
  } cases[] = {
      {"tavrin-link://copy?id=0A1B-c2", "0A1B-c2"},
      {"TAVRIN-LINK://COPY?id=abc", "abc"},
      {"Tavrin-Link://Copy?id=abc", "abc"},
      {"tavrin-link://copy?ID=abc", std::nullopt},
      {"tavrin-link://copy?Id=abc", std::nullopt},
      {"tavrin-link://copy?x=1&id=abc", "abc"},
      {"tavrin-link://copy?idx=1&xid=2&id=abc", "abc"},
      {"tavrin-link://copy?id=&id=abc", std::nullopt},
      {"tavrin-link://copy?id&id=abc", std::nullopt},
      {"tavrin-link://copy?id=abc&id=def", "abc"},
      {"tavrin-link://copy?i%64=abc", "abc"},
      {"tavrin-link://copy?%69%64=abc&id=def", "abc"},
      {"tavrin-link://copy?%49D=abc", std::nullopt},
      {"tavrin-link://copy?i%6=x&id=abc", std::nullopt},
      {"tavrin-link://copy?i%64=&id=abc", std::nullopt},
      {"tavrin-link://copy", std::nullopt},
      {"tavrin-link://copy?", std::nullopt},
      {"tavrin-link://copy?x=1", std::nullopt},
      {"tavrin-link://paste?id=abc", std::nullopt},
      {"tavrin-link://copy.example?id=abc", std::nullopt},
      {"tavrin-link:copy?id=abc", std::nullopt},
      {"tavrin-link:///copy?id=abc", std::nullopt},
      {"corvane://copy?id=abc", std::nullopt},
      {"https://copy?id=abc", std::nullopt},
      {"tavrin-link://copy?id=" + repeat(acuteEncoded, 64), repeat(acute, 64)},
      {"tavrin-link://copy?id=" + repeat(acuteEncoded, 65), std::nullopt},
      {"tavrin-link://copy?id=" + repeat("a", 64), repeat("a", 64)},
      {"tavrin-link://copy?id=" + repeat("a", 65), std::nullopt},
      {"tavrin-link://copy?id=a+b", "a+b"},
      {"tavrin-link://copy?id=%20a%20", " a "},
      {"tavrin-link://copy?id=AbC", "AbC"},
      {"tavrin-link://copy?id=a%2Fb", "a/b"},
      {"tavrin-link://copy?id=%zz", std::nullopt},
      {"tavrin-link://copy?id=%4", std::nullopt},
      {"tavrin-link://copy?id=%FF", std::nullopt},
      {"tavrin-link://copy?id=abc#id=def", "abc"},
      {"tavrin-link://copy?id=a b", std::nullopt},
      {"copy?id=abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WidgetSnapshot::copyID(c.link), c.id) << c.link;

  EXPECT_EQ(WidgetSnapshot::copyURL("0A1B-c2"), "tavrin-link://copy?id=0A1B-c2");
  EXPECT_EQ(WidgetSnapshot::copyURL("a/b é+~_."), "tavrin-link://copy?id=a%2Fb%20%C3%A9%2B~_.");
  EXPECT_EQ(WidgetSnapshot::copyURL("bad\xFF"), "tavrin-link://copy");
  EXPECT_FALSE(WidgetSnapshot::copyID(WidgetSnapshot::copyURL("bad\xFF")));
  EXPECT_EQ(WidgetSnapshot::copyID(WidgetSnapshot::copyURL("a/b é+&=?#%")), "a/b é+&=?#%");
}

TEST(WidgetSnapshot, CopyLinkGivesBackEveryPlainIdentifier) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";
  std::mt19937 random(62);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::vector<std::string> ids{"-", "0", "z"};
  for (size_t length = 1; length <= WidgetSnapshot::maxIDLength; ++length) {
    for (int n = 0; n < 8; ++n) {
      std::string id;
      for (size_t i = 0; i < length; ++i) id += alphabet[pick(random)];
      ids.push_back(id);
    }
  }
  for (int n = 0; n < 16; ++n) ids.push_back(Uuid::random()->text());
  for (const auto& id : ids) {
    const auto link = WidgetSnapshot::copyURL(id);
    EXPECT_EQ(link, "tavrin-link://copy?id=" + id);
    EXPECT_EQ(WidgetSnapshot::copyID(link), id) << link;
  }
}

TEST(WidgetSnapshot, AgeTexts) {
  const double now = 1'800'000'000;
  const struct {
    double ago;
    std::string text;
  } cases[] = {
      {-30, "たった今"}, {0, "たった今"},   {59, "たった今"},   {59.999, "たった今"},
      {60, "1 分前"},    {3599, "59 分前"}, {3600, "1 時間前"}, {86399, "23 時間前"},
      {86400, "昨日"},   {172799, "昨日"},  {172800, "2 日前"}, {30 * 86400 + 5, "30 日前"},
  };
  for (const auto& c : cases) EXPECT_EQ(WidgetSnapshot::age(now - c.ago, now), c.text) << c.ago;

  // Times no clock gives, from a damaged feed or another host's list.
  const struct {
    double at;
    double now;
    std::string text;
  } absurd[] = {
      {-1e300, now, "9223372036854775807 日前"},
      {1e300, now, "たった今"},
      {NAN, now, "たった今"},
      {INFINITY, now, "たった今"},
      {-INFINITY, now, "たった今"},
      {now, NAN, "たった今"},
      {-INFINITY, INFINITY, "たった今"},
      {-1.7e308, 1.7e308, "たった今"},  // the difference overflows to infinity
      {0, 86400.0 * 0x1p62, "4611686018427387904 日前"},
  };
  for (const auto& c : absurd) EXPECT_EQ(WidgetSnapshot::age(c.at, c.now), c.text) << c.at << " " << c.now;
}

TEST(WidgetSnapshot, ThumbnailNames) {
  const auto uuid = Uuid::random()->text();
  const std::string acute = "e\xCC\x81";
  const struct {
    std::string id;
    std::optional<std::string> name;
  } cases[] = {
      {uuid, uuid + ".jpg"},
      {"日本語-1", "日本語-1.jpg"},
      {"٣β" + acute, "٣β" + acute + ".jpg"},
      {repeat("a", 64), repeat("a", 64) + ".jpg"},
      {repeat(acute, 64), repeat(acute, 64) + ".jpg"},
      {repeat("a", 65), std::nullopt},
      // 64 characters, but too many bytes for a file name.
      {repeat("e\xCC\x81\xCC\x81\xCC\x81", 64), std::nullopt},
      {"", std::nullopt},
      {"a/b", std::nullopt},
      {"a.b", std::nullopt},
      {"..", std::nullopt},
      {"a_b", std::nullopt},
      {"a b", std::nullopt},
      {"a\nb", std::nullopt},
      {"bad\xFF", std::nullopt},
      {"a\xEF\xBF\xBD", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WidgetSnapshot::thumbName(c.id), c.name) << c.id;
}

}  // namespace widget_snapshot_test
}  // namespace tavrin
