#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "app/shelf_window/shelf_detail.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "tests/support/german_locale.h"

namespace qel::app {
namespace shelf_panel_texts_test {

using tavrin::ShelfItem;
using Kind = ShelfItem::Kind;

constexpr double now = 1'800'000'000;

ShelfItem text(std::string preview) {
  ShelfItem item;
  item.kind = Kind::text;
  item.preview = std::move(preview);
  item.from = "Pixel";
  item.at = now;
  return item;
}

TEST(ShelfPanelTexts, TitlesTakeTheFirstVisibleLineOfEveryKindOfBreak) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\n\n   \n  first  \nsecond", "first"},
      {"\r\r\t \rCR", "CR"},
      {"\r\n \r\nCRLF\r\n", "CRLF"},
      {"\v\vVT", "VT"},
      {"\f\fFF", "FF"},
      {"\u0085 \u0085NEL", "NEL"},
      {"\u2028LS\u2028x", "LS"},
      {"\u2029 \u2029PS", "PS"},
      {"  \n \t\r\n ", "（空白）"},
      {"", "（空白）"},
      {std::string(300, 'x'), std::string(300, 'x')},
  };
  for (const auto& [preview, title] : cases) EXPECT_EQ(ShelfPanelModel::title(text(preview)), title) << preview;
}

TEST(ShelfPanelTexts, TitlesByKindAndMarker) {
  auto secret = text("hidden");
  secret.secret = true;
  auto link = secret;
  link.connection = "Studio";
  ShelfItem picture;
  picture.kind = Kind::image;
  picture.width = 1179;
  picture.height = 2556;
  auto noHeight = picture;
  noHeight.height.reset();
  ShelfItem file;
  file.kind = Kind::file;
  file.name = "report.pdf";
  file.preview = "rep";
  auto unnamed = file;
  unnamed.name.reset();
  const std::vector<std::pair<ShelfItem, std::string>> cases = {
      {secret, "パスワード"}, {link, "Studio の接続リンク"}, {picture, "画像 1179×2556"},
      {noHeight, "画像"},     {file, "report.pdf"},          {unnamed, "rep"},
  };
  for (const auto& [item, title] : cases) EXPECT_EQ(ShelfPanelModel::title(item), title);
}

TEST(ShelfPanelTexts, Sizes) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {-5, "-5 バイト"},
      {0, "0 バイト"},
      {999, "999 バイト"},
      {1000, "1 KB"},
      {1500, "2 KB"},
      {2500, "2 KB"},
      {999999, "1000 KB"},
      {1000000, "1.0 MB"},
      {1000000000, "1.00 GB"},
      {1073741824, "1.07 GB"},
      {std::numeric_limits<int64_t>::max(), "9223372036.85 GB"},
  };
  for (const auto& [bytes, words] : cases) EXPECT_EQ(ShelfPanelModel::size(bytes), words) << bytes;
}

// TZ set for the life of the object, and given back after.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Qt puts the process in the user's locale; a German one writes numbers with
// a comma and months in German, and the windows still read as written.
TEST(ShelfPanelTexts, SizesAndDatesKeepTheirShapeUnderAGermanLocale) {
  const tavrin::test::GermanLocale german;
  ASSERT_TRUE(german.active()) << "no German locale, and none could be built with localedef";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  ASSERT_STREQ(probe, "2,5") << "the locale did not take";

  const std::vector<std::pair<int64_t, std::string>> sizes = {
      {2500000, "2.5 MB"}, {1234567890, "1.23 GB"}, {999999999, "1000.0 MB"}, {2500, "2 KB"}};
  for (const auto& [bytes, words] : sizes) EXPECT_EQ(ShelfPanelModel::size(bytes), words) << bytes;

  const TimeZone utc("UTC");
  const std::vector<std::pair<double, std::string>> times = {
      {1797394789, "2026年12月16日 4:19"},   // seconds dropped, hour without a zero
      {1767618420.9, "2026年1月5日 13:07"},  // a fraction never rounds up a minute
      {0, "1970年1月1日 0:00"},
  };
  for (const auto& [at, words] : times) EXPECT_EQ(ShelfDetail::timeText(at), words) << at;
  EXPECT_EQ(ShelfDetail::timeText(std::numeric_limits<double>::quiet_NaN()), "");
  const TimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(ShelfDetail::timeText(1797394789), "2026年12月16日 13:19") << "local time, not UTC";
}

TEST(ShelfPanelTexts, AgesAndDaysLeftNeverBreakOnAbsurdTimes) {
  const double day = 86400;
  const std::vector<std::tuple<double, std::string, std::string>> cases = {
      {now, "たった今", "あと 7 日"},
      {now - 6 * day - 1, "6 日前", "今日まで"},
      {now - 5 * day - 1, "5 日前", "あと 2 日"},
      {now - 59, "たった今", "あと 7 日"},
      {now - 3599, "59 分前", "あと 7 日"},
      {now - 86399, "23 時間前", "あと 7 日"},
      {now - 172799, "昨日", "あと 6 日"},
      {now - 30 * day, "30 日前", "今日まで"},
      {now + 1e300, "たった今", "あと 9223372036854775807 日"},
      {now - 1e300, "9223372036854775807 日前", "今日まで"},
      {std::nan(""), "たった今", "今日まで"},
      {std::numeric_limits<double>::infinity(), "たった今", "あと 9223372036854775807 日"},
  };
  for (const auto& [at, age, left] : cases) {
    auto item = text("x");
    item.at = at;
    EXPECT_EQ(ShelfPanelModel::age(item, now), age) << at;
    EXPECT_EQ(ShelfPanelModel::daysLeft(item, now), left) << at;
  }
  auto pinned = text("x");
  pinned.pinned = true;
  EXPECT_EQ(ShelfPanelModel::daysLeft(pinned, now), std::nullopt);
}

TEST(ShelfPanelTexts, SecondLines) {
  auto secret = text("x");
  secret.secret = true;
  secret.at = now - 120;
  ShelfItem file;
  file.kind = Kind::file;
  file.from = "Desk";
  file.at = now;
  file.bytes = 1500;
  auto pinned = file;
  pinned.pinned = true;
  const std::vector<std::pair<ShelfItem, std::string>> cases = {
      {text("x"), "Pixel · たった今"},
      {secret, "•••••••• · Pixel · 2 分前"},
      {file, "Desk · たった今 · 2 KB · あと 7 日"},
      {pinned, "Desk · たった今 · 2 KB"},
  };
  for (const auto& [item, line] : cases) EXPECT_EQ(ShelfPanelModel::note(item, now), line);
}

TEST(ShelfPanelTexts, DropWords) {
  const std::vector<std::pair<std::array<int64_t, 4>, std::string>> cases = {
      {{3, 1, 0, 0}, "3 件を追加しました。フォルダは入れられません"},
      {{0, 0, 0, 2}, "2 件を追加できませんでした"},
      {{1, 1, 1, 1},
       "1 件を追加しました。フォルダは入れられません。1GB を超えるファイルは入れられません。1 "
       "件を追加できませんでした"},
      {{0, 0, 0, 0}, ""},
  };
  for (const auto& [counts, words] : cases)
    EXPECT_EQ(ShelfPanelModel::dropWords(counts[0], counts[1], counts[2], counts[3]), words);
}

}  // namespace shelf_panel_texts_test
}  // namespace qel::app
