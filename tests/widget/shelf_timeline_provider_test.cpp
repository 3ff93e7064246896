// The widget's timeline, placeholder and snapshot from real feed files in a
// temporary folder; pictures through a stand-in loader, and through the
// program's own loader for the checks on what a feed may point at.
#include "widget/shelf_timeline_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/picture_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/widget/feed_fixture.h"
#include "widget/picture_loader.h"

namespace widget {
namespace shelf_timeline_provider_test {

using tavrin::WidgetSnapshot;
using Kind = WidgetSnapshot::Row::Kind;
using namespace widget::test;

constexpr double kNow = 1'800'000'000;

// Says which file it was made from.
struct FilePicture : Picture {
  explicit FilePicture(std::filesystem::path f) : file(std::move(f)) {}
  std::filesystem::path file;
};

std::shared_ptr<const Picture> loadAny(const std::filesystem::path& file) {
  return std::make_shared<const FilePicture>(file);
}

std::string pictureFile(const Thumbs& thumbs, const std::string& id) {
  auto found = thumbs.find(id);
  if (found == thumbs.end()) return "";
  return dynamic_cast<const FilePicture&>(*found->second).file.filename().string();
}

class ShelfTimelineProviderTest : public ::testing::Test {
 protected:
  tavrin::test::TempHome home;
  std::filesystem::path container = home.root() / "group";
  ShelfTimelineProvider provider{container, loadAny, [] { return kNow; }};
};

TEST_F(ShelfTimelineProviderTest, AFeedWithRowsGivesADayOfEntriesSharingRowsAndPictures) {
  writeFeed(container, {feedRow("a", Kind::image, "one", kNow - 10, true), feedRow("b", Kind::text, "two", kNow - 20),
                        feedRow("c", Kind::file, "three", kNow - 30)});
  writeThumb(container, "a.jpg");

  const auto timeline = provider.timeline();
  ASSERT_EQ(timeline.entries.size(), 153u);
  EXPECT_EQ(timeline.policy, Timeline::Policy::atEnd);
  const auto& e = timeline.entries;
  EXPECT_EQ(e[0].date, kNow);
  EXPECT_EQ(e[59].date, kNow + 59 * 60);
  EXPECT_EQ(e[60].date, kNow + 60 * 60);
  EXPECT_EQ(e[61].date, kNow + 75 * 60);
  EXPECT_EQ(e.back().date, kNow + 24 * 3600);
  for (size_t i = 1; i < e.size(); ++i) ASSERT_LT(e[i - 1].date, e[i].date) << i;
  ASSERT_EQ(e[0].rows->size(), 3u);
  EXPECT_EQ((*e[0].rows)[1].id, "b");
  EXPECT_EQ(pictureFile(*e[0].thumbs, "a"), "a.jpg");
  for (const auto& entry : e) {
    ASSERT_EQ(entry.rows.get(), e[0].rows.get());
    ASSERT_EQ(entry.thumbs.get(), e[0].thumbs.get());
  }
}

TEST_F(ShelfTimelineProviderTest, NoUsableFeedGivesOneEmptyEntryThatWaits) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"no file", [] {}},
      {"no container", [&] { std::filesystem::remove_all(container); }},
      {"no rows", [&] { writeFeed(container, {}); }},
      {"not JSON", [&] { writeFile(container / "widget.json", "{\"rows\":[{\"id\""); }},
      {"wrong shape", [&] { writeFile(container / "widget.json", R"({"rows":[{"id":"a"}]})"); }},
  };
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::create_directories(container);
    std::filesystem::remove(container / "widget.json");
    prepare();
    const auto timeline = provider.timeline();
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.entries[0].date, kNow);
    EXPECT_TRUE(timeline.entries[0].rows->empty());
    EXPECT_TRUE(timeline.entries[0].thumbs->empty());
    EXPECT_EQ(timeline.policy, Timeline::Policy::never);
    // Outside the gallery an empty feed stays empty.
    EXPECT_TRUE(provider.snapshot(false).rows->empty());
  }
}

TEST_F(ShelfTimelineProviderTest, TheGalleryAndThePlaceholderShowTheSamples) {
  const auto gallery = provider.snapshot(true);
  ASSERT_EQ(gallery.rows->size(), 7u);
  EXPECT_EQ(gallery.date, kNow);
  EXPECT_TRUE(gallery.thumbs->empty());
  std::vector<std::string> ages;
  for (const auto& row : *gallery.rows) {
    ages.push_back(WidgetSnapshot::age(row.at, gallery.date));
    EXPECT_FALSE(row.pinned);
    EXPECT_FALSE(row.thumb);
  }
  EXPECT_EQ(ages, (std::vector<std::string>{"3 分前", "25 分前", "2 時間前", "5 時間前", "昨日", "3 日前", "4 日前"}));
  EXPECT_EQ((*gallery.rows)[0].title, "明日の打ち合わせは 10 時から");
  EXPECT_EQ((*gallery.rows)[1].kind, Kind::image);
  EXPECT_EQ((*gallery.rows)[2].title, "見積書_2026-11.pdf");

  // A real feed: the gallery shows it, the placeholder still the samples.
  writeFeed(container, {feedRow("real", Kind::image, "mine", kNow - 5, true)});
  writeThumb(container, "real.jpg");
  const auto real = provider.snapshot(true);
  ASSERT_EQ(real.rows->size(), 1u);
  EXPECT_EQ((*real.rows)[0].id, "real");
  EXPECT_EQ(pictureFile(*real.thumbs, "real"), "real.jpg");
  const auto placeholder = provider.placeholder();
  ASSERT_EQ(placeholder.rows->size(), 7u);
  EXPECT_EQ((*placeholder.rows)[0].id, "sample-1");
  EXPECT_TRUE(placeholder.thumbs->empty());
}

TEST_F(ShelfTimelineProviderTest, PicturesFollowTheirRows) {
  // The same identifier twice: the later row's picture wins.
  int loads = 0;
  auto counting = [&](const std::filesystem::path& file) {
    ++loads;
    return std::make_shared<const FilePicture>(file.string() + "#" + std::to_string(loads));
  };
  writeThumb(container, "a.jpg");
  writeThumb(container, "b.jpg");
  auto thumbs = ShelfTimelineProvider::thumbs(
      {feedRow("a", Kind::image, "first", 1, true), feedRow("b", Kind::image, "b", 1, true),
       feedRow("a", Kind::image, "again", 1, true), feedRow("c", Kind::text, "no thumb", 1)},
      container, counting);
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(pictureFile(thumbs, "a"), "a.jpg#3");
  EXPECT_EQ(thumbs.size(), 2u);

  // A deleted thumbnail costs only its own row the picture.
  std::filesystem::remove(container / "widget-thumbs" / "a.jpg");
  thumbs = ShelfTimelineProvider::thumbs(
      {feedRow("a", Kind::image, "a", 1, true), feedRow("b", Kind::image, "b", 1, true)}, container, loadAny);
  EXPECT_EQ(thumbs.count("a"), 0u);
  EXPECT_EQ(pictureFile(thumbs, "b"), "b.jpg");
}

TEST_F(ShelfTimelineProviderTest, AFeedCannotPointTheLoaderAtOtherFiles) {
  writeThumb(container, "good.jpg");
  writeThumb(container, "other.jpg");
  // A file outside the thumbnail folder, under a name a feed could give.
  writeThumb(container / "widget-thumbs", "x.jpg");
  writeThumb(container, "../x.jpg");
  writeFile(container / "widget-thumbs" / "big.jpg", std::string(2 * 1024 * 1024, 'x'));
  const auto huge =
      tavrin::test::announcing(tavrin::test::makePicture({tavrin::PictureType::jpeg, 64, 64}), 5000, 5000);
  writeFile(container / "widget-thumbs" / "huge.jpg", std::string(huge.begin(), huge.end()));
  std::filesystem::create_symlink("good.jpg", container / "widget-thumbs" / "link.jpg");

  struct Case {
    const char* id;
    std::string thumb;
  };
  const std::vector<Case> cases = {
      {"x", "../x.jpg"},
      {"x", (container / "widget-thumbs" / "good.jpg").string()},
      {"b", "widget-thumbs/x.jpg"},
      {"other", "good.jpg"},
      {"big", "big.jpg"},
      {"huge", "huge.jpg"},
      {"link", "link.jpg"},
  };
  std::vector<WidgetSnapshot::Row> rows{feedRow("good", Kind::image, "kept", 1, true)};
  for (const auto& c : cases) {
    auto row = feedRow(c.id, Kind::image, c.thumb, 1);
    row.thumb = c.thumb;
    rows.push_back(row);
  }
  writeFeed(container, rows);
  ShelfTimelineProvider real{container, loadPicture, [] { return kNow; }};
  const auto entry = real.snapshot(false);
  ASSERT_EQ(entry.rows->size(), rows.size());
  ASSERT_EQ(entry.thumbs->size(), 1u);
  ASSERT_TRUE(imageOf(entry.thumbs->at("good").get()));
  EXPECT_EQ(imageOf(entry.thumbs->at("good").get())->width(), 64);
  // Each refused file alone, through the program's loader (the size limit
  // of the header is the loader's).
  EXPECT_FALSE(loadPicture(container / "widget-thumbs" / "huge.jpg"));
  EXPECT_TRUE(loadPicture(container / "widget-thumbs" / "good.jpg"));
}

}  // namespace shelf_timeline_provider_test
}  // namespace widget
