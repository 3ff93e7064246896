#include "device/keyboard/spoken_name.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin {
namespace spoken_name_test {

using Words = std::vector<std::string>;

TEST(SpokenName, Matching) {
  struct Case {
    const char* name;
    const char* spoken;
    bool matches;
  };
  const Case cases[] = {
      {"MacBook Air", "まっくぶっく", true},
      {"MacBook Air", "マックブックエアー", true},
      {"MacBook Air", "ﾏｯｸﾌﾞｯｸ", true},  // half-width katakana
      {"MacBook", "ＭａｃＢｏｏｋ", true},
      {"ＭａｃＢｏｏｋ", "macbook", true},
      {"Mac Studio", "エア", false},
      {"MacBook Air", "エア", true},
      {"MacBook Air", "・ー- .", false},  // the long-vowel mark alone is no reading
      {"MacBook Air", "!? ・", false},
      {"Mac mini", "マックス", false},  // マックス is max, not mac + ス
      {"Max", "マックス", true},
      {"ThinkPad-X1", "シンクパッド", true},
      {"", "マック", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpokenName::matches(c.name, c.spoken), c.matches) << c.name << " / " << c.spoken;
  EXPECT_EQ(SpokenName::key("マックブックエアー"), "macbookair");
  EXPECT_EQ(SpokenName::key("Dell XPS・13"), "dellxps13");
  EXPECT_EQ(SpokenName::key(" -_ "), "");
}

TEST(SpokenName, LongerReadingsAreReplacedBeforeTheShorterOnesInThem) {
  // Spoken names of makers whose reading holds a shorter one.
  struct Case {
    const char* name;
    const char* spoken;
  };
  const Case cases[] = {
      {"ZenBook 14", "ゼンブック"},
      {"dynabook G83", "ダイナブック"},
      {"Let's note SV", "レッツノート"},
  };
  for (const auto& c : cases) EXPECT_TRUE(SpokenName::matches(c.name, c.spoken)) << c.name << " / " << c.spoken;
  EXPECT_EQ(SpokenName::key("ゼンブック・ダイナブック・レッツノート"), "zenbookdynabookletsnote");

  // No reading can be cut short by one that is replaced before it.
  const auto& readings = SpokenName::readings;
  for (size_t later = 0; later < readings.size(); ++later)
    for (size_t earlier = 0; earlier < later; ++earlier)
      EXPECT_EQ(readings[later].kana.find(readings[earlier].kana), std::string_view::npos)
          << readings[later].kana << " holds the earlier " << readings[earlier].kana;
}

TEST(SpokenName, SplitWords) {
  EXPECT_EQ(SpokenName::splitWords("MacBookPro"), (Words{"Mac", "Book", "Pro"}));
  EXPECT_EQ(SpokenName::splitWords("iMac"), (Words{"i", "Mac"}));
  EXPECT_EQ(SpokenName::splitWords("マックBook2"), (Words{"マック", "Book2"}));
  EXPECT_EQ(SpokenName::splitWords("MBP"), (Words{"MBP"}));
  EXPECT_EQ(SpokenName::splitWords("  Mac\u3000\tmini \n"), (Words{"Mac", "mini"}));
  EXPECT_EQ(SpokenName::splitWords(""), Words{});
  EXPECT_TRUE(SpokenName::isLatin("Mac mini-2"));
  EXPECT_FALSE(SpokenName::isLatin("Café"));
}

TEST(SpokenName, SynonymsOfTheWorkedExample) {
  EXPECT_EQ(SpokenName::synonyms("MacBook-Pro", {"MacBook-Pro", "Mac mini"}),
            (Words{"MacBook Pro", "マックブックプロ", "マック ブック プロ", "Mac Book Pro", "Book", "ブック", "Pro",
                   "プロ"}));
}

TEST(SpokenName, SynonymsEdgeCases) {
  // No reading and nothing to clean: the group candidates only.
  EXPECT_EQ(SpokenName::synonyms("FooBar", {}), (Words{"Foo Bar", "Foo", "Bar"}));
  // One word: no per-word entries and no repeat of the name.
  EXPECT_EQ(SpokenName::synonyms("Studio", {"Studio"}), Words{"スタジオ"});
  EXPECT_EQ(SpokenName::synonyms("Zork", {}), Words{});
  // Readings go by word: camel-case halves of ThinkPad have none. A word
  // with a digit breaks the group.
  EXPECT_EQ(SpokenName::synonyms("ThinkPad-X1", {}), (Words{"ThinkPad X1", "Think Pad", "Think", "Pad"}));
  EXPECT_EQ(SpokenName::synonyms("Home PC 2", {}), (Words{"ホームピーシーツー", "ホーム ピーシー ツー", "Home PC",
                                                          "ホームピーシー", "Home", "ホーム", "PC", "ピーシー"}));
  for (const auto* name : {"MacBook-Pro", "Mac Mac mac", "air/air.air", "マックBook2", "Mac Book Pro", ""}) {
    const auto result = SpokenName::synonyms(name, {name, "MacBook Air", "Mac mini"});
    EXPECT_EQ(std::set<std::string>(result.begin(), result.end()).size(), result.size()) << name;
    for (const auto& s : result) {
      EXPECT_NE(s, name);
      EXPECT_FALSE(s.empty());
    }
  }
}

}  // namespace spoken_name_test
}  // namespace tavrin
