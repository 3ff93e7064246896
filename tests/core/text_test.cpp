#include <gtest/gtest.h>

#include "core/log.h"
#include "core/text.h"
#include "core/unicode.h"

namespace tavrin {
namespace text_test {

TEST(Text, GraphemeCounts) {
  struct Case {
    const char* text;
    size_t count;
  } cases[] = {
      {"", 0},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family, joined
      {"e\xCC\x81", 1},                                                                 // e + combining acute
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},                                                  // 日本
      {"\r\n", 1},
      {"ab", 2},
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 1},  // flag: two regional indicators
  };
  for (const auto& c : cases) EXPECT_EQ(text::graphemeCount(c.text), c.count) << c.text;
}

TEST(Text, GraphemePrefixNeverSplitsACluster) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  EXPECT_EQ(text::graphemePrefix(family + "x" + family, 2), family + "x");
  EXPECT_EQ(text::graphemePrefix("e\xCC\x81"
                                 "f",
                                 1),
            "e\xCC\x81");
  EXPECT_EQ(text::graphemePrefix("abc", 10), "abc");
  EXPECT_EQ(text::graphemePrefix("abc", 0), "");
  EXPECT_EQ(text::graphemes("a\r\nb"), (std::vector<std::string>{"a", "\r\n", "b"}));
}

TEST(Text, InvalidUTF8IsCountedNotTrusted) {
  EXPECT_TRUE(text::isValidUTF8("plain \xE6\x97\xA5 \xEF\xBF\xBD"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "\x80", "\xFF"})
    EXPECT_FALSE(text::isValidUTF8(bad)) << testing::PrintToString(std::string(bad));
  EXPECT_EQ(text::graphemeCount("a\xFF"
                                "b"),
            3u);
}

TEST(Text, TrimsUnicodeSpaceAndLineBreaks) {
  EXPECT_EQ(text::trim("  \t\r\n hello world \n"), "hello world");
  EXPECT_EQ(text::trim("\xE3\x80\x80name\xC2\xA0"), "name");  // ideographic space, no-break space
  EXPECT_EQ(text::trim("\xE2\x80\xA8x\xC2\x85"), "x");        // line separator, next line
  EXPECT_EQ(text::trim(" \n "), "");
  EXPECT_EQ(text::trim("a b"), "a b");
}

TEST(Base64, RoundTripsBothAlphabets) {
  const Bytes bytes{0xFB, 0xFF, 0xBF, 0x00, 0x10};
  EXPECT_EQ(base64::encode(bytes), "+/+/ABA=");
  EXPECT_EQ(base64::encode(bytes, base64::Alphabet::urlSafe, false), "-_-_ABA");
  EXPECT_EQ(base64::decode("+/+/ABA="), bytes);
  EXPECT_EQ(base64::decode("-_-_ABA", base64::Alphabet::urlSafe, base64::Padding::none), bytes);
  EXPECT_EQ(base64::decode("-_-_ABA=", base64::Alphabet::urlSafe, base64::Padding::optional), bytes);
  EXPECT_EQ(base64::decode(""), Bytes{});
}

TEST(Base64, RefusesBadPaddingAndForeignCharacters) {
  using base64::Alphabet;
  using base64::Padding;
  struct Case {
    const char* text;
    Alphabet alphabet;
    Padding padding;
  } refused[] = {
      {"QUJD=", Alphabet::standard, Padding::required},   // padding on a full group
      {"QUI", Alphabet::standard, Padding::required},     // missing padding
      {"QUI=", Alphabet::standard, Padding::none},        // padding where none is allowed
      {"QQ===", Alphabet::standard, Padding::optional},   // too much padding
      {"Q===", Alphabet::standard, Padding::optional},    // impossible length
      {"QUJ=D", Alphabet::standard, Padding::optional},   // data after padding
      {"QU JD", Alphabet::standard, Padding::optional},   // white space
      {"QUJD\n", Alphabet::standard, Padding::optional},  // line break
      {"-_-_", Alphabet::standard, Padding::optional},    // URL-safe letters in standard
      {"+/+/", Alphabet::urlSafe, Padding::optional},     // standard letters in URL-safe
      {"QU\xEF\xBC\xA1"
       "D",
       Alphabet::standard, Padding::optional},  // full-width letter
      {"QUJ", Alphabet::standard, Padding::required},
  };
  for (const auto& c : refused) EXPECT_FALSE(base64::decode(c.text, c.alphabet, c.padding).has_value()) << c.text;
}

TEST(SecureRandom, GivesTheAskedCountAndDiffers) {
  auto a = secureRandomBytes(24);
  auto b = secureRandomBytes(24);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 24u);
  EXPECT_NE(*a, *b);
}

TEST(Log, WritesOneLinePerMessageToTheSink) {
  LogCapture capture;
  Log::info("fit: first\nsecond");
  Log::info("curtain: up");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"fit: first second", "curtain: up"}));
  EXPECT_TRUE(capture.contains("curtain:"));
  EXPECT_TRUE(capture.waitFor("curtain: up", 0));
}

// What a sender's name may carry to look like something else: a reversed
// run, a second line, an isolate that swallows the rest of a title.
TEST(Text, ShownNamesLoseControlsAndBidirectionalMarks) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Ann's Pixel", "Ann's Pixel"},
      {"evil\u202Egpj.exe", "evilgpj.exe"},
      {"\u2067Ann\u2069 \u200Fx\u200E\u061C", "Ann x"},
      {"\u202A\u202B\u202C\u202D\u2066\u2068", ""},
      {"Ann\nfrom the bank\r\n", "Ann from the bank"},
      {"Ann\u2028Bob\u2029Cy\tDee\u0085E", "Ann Bob Cy Dee E"},
      {"a\x01\x7f\u009b[31mb", "a[31mb"},
      {"  \n", ""},
      // What belongs in names stays: joined emoji, Arabic and Hebrew letters, CJK.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \u05D0\u05D1 \u0645\u0631 日本",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \u05D0\u05D1 \u0645\u0631 日本"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::shownName(c.name), c.shown) << c.name;
}

}  // namespace text_test
}  // namespace tavrin
