// The clipboard window's screenshot run, offscreen in this process: its
// pictures and their sizes, the sample rows as drawn, the selection the
// side changes leave, and nothing left behind but the two settings.
#include "app/shelf_window/qt_shelf_panel_snapshot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <set>

#include "platform/fake/defaults.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/child_output.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace qt_shelf_panel_snapshot_test {

namespace fs = std::filesystem;

// What a picture of the clipboard window showed: its rows' titles in order
// and the selected row's title.
struct Drawn {
  std::vector<std::string> rows;
  std::optional<std::string> selected;
};

struct SnapshotRun {
  tavrin::test::TempHome home;
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::map<std::string, Drawn> drawn;

  fs::path output() const { return home.root() / "shots" / "deep"; }
  fs::path temporary() const { return home.root() / "tmp"; }
  int run() {
    fs::create_directories(temporary());
    ShelfPanelSnapshot::Setup setup{output(), temporary(), defaults, platform::linux::VipsImageCodec::make(),
                                    [this](const std::string& file, const ShelfPanelModel& model) {
                                      Drawn shown;
                                      for (const auto& row : model.shown()) {
                                        const auto title = ShelfPanelModel::title(row.item);
                                        shown.rows.push_back(title);
                                        if (model.selected() == row.id()) shown.selected = title;
                                      }
                                      drawn[file] = shown;
                                    }};
    return ShelfPanelSnapshot::run(std::move(setup));
  }
};

std::string read(const platform::fake::Defaults& defaults, const std::string& key) {
  const auto value = defaults.string(key);
  return value.value_or("");
}

TEST(ShelfPanelSnapshotTest, WritesTheSeventyFivePicturesAndNoSetting) {
  tavrin::test::widgetApplication();
  SnapshotRun run;
  ASSERT_EQ(run.run(), 0);

  std::map<std::string, QSize> sizes;
  // Light, dark, dark after the desktop turned while the window was open,
  // and in the desktop's own light and dark palettes.
  for (const char* word : {"light", "dark", "switched-dark", "desktop-light", "desktop-dark"}) {
    const std::string w = word;
    sizes["panel-" + w + ".png"] = {360, 520};
    sizes["panel-files-" + w + ".png"] = {360, 520};
    sizes["detail-" + w + ".png"] = {480, 420};
    for (const char* kind : {"file", "picture", "link"})
      sizes["detail-" + std::string(kind) + "-" + w + ".png"] = {480, 420};
    for (const char* page : {"general", "soundAndLock", "clipboard", "peers", "passphrase", "permissions", "testing"})
      sizes["settings-" + std::string(page) + "-" + w + ".png"] = {700, 520};
    sizes["settings-window-" + w + ".png"] = {715, 540};
    sizes["connect-" + w + ".png"] = {320, 400};
  }
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(run.output())) written.insert(entry.path().filename().string());
  ASSERT_EQ(written.size(), 75u);
  for (const auto& [file, size] : sizes) {
    ASSERT_TRUE(written.contains(file)) << file;
    const QImage picture(QString::fromStdString((run.output() / file).string()));
    EXPECT_EQ(picture.size(), size) << file;
  }
  // The pairing view holds a real code of the sample link, as a camera reads it.
  for (const char* word : {"light", "dark"}) {
    const auto file = run.output() / ("connect-" + std::string(word) + ".png");
    auto said = tavrin::test::childOutput({"/usr/bin/zbarimg", "--nodbus", "--raw", "-q", file.string()});
    while (!said.empty() && said.back() == '\n') said.pop_back();
    EXPECT_EQ(said, ShelfPanelSnapshot::sampleLink()) << file;
  }

  // The connection link first, then newest first; the files side the PDF
  // from the phone above the saved ZIP.
  const std::vector<std::string> clipboard = {"Studio-PC の接続リンク",
                                              "パスワード",
                                              "画像 800×500",
                                              "東京都千代田区丸の内 1-2-3",
                                              "func copy(_ item: ShelfItem) {",
                                              "https://example.com/notes/123",
                                              "会議室は 3F の B です。15:00 から。"};
  EXPECT_EQ(run.drawn["panel-light.png"].rows, clipboard);
  EXPECT_EQ(run.drawn["panel-dark.png"].rows, clipboard);
  const std::vector<std::string> files = {"見積書_2026-11.pdf", "写真まとめ.zip"};
  EXPECT_EQ(run.drawn["panel-files-light.png"].rows, files);
  // On a fresh home the first picture selects nothing; the side changes
  // select the PDF and then the connection link.
  EXPECT_EQ(run.drawn["panel-light.png"].selected, std::nullopt);
  EXPECT_EQ(run.drawn["panel-files-light.png"].selected, "見積書_2026-11.pdf");
  EXPECT_EQ(run.drawn["panel-files-dark.png"].selected, "見積書_2026-11.pdf");
  EXPECT_EQ(run.drawn["panel-dark.png"].selected, "Studio-PC の接続リンク");
  EXPECT_TRUE(run.drawn.contains("detail-light.png"));

  // The sample shelf and its files are gone, and the user's settings were
  // never written, though the run turned the side and the pages.
  EXPECT_TRUE(fs::is_empty(run.temporary()));
  EXPECT_EQ(run.defaults->writes(), 0);
  EXPECT_EQ(read(*run.defaults, "shelfPanelSide"), "");
  EXPECT_EQ(read(*run.defaults, "settingsPage"), "");
}

TEST(ShelfPanelSnapshotTest, TheFirstPictureSelectsTheLinkWhenTheWindowWasLeftOnFiles) {
  tavrin::test::widgetApplication();
  SnapshotRun run;
  run.defaults->set("shelfPanelSide", std::string("files"));
  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.drawn["panel-light.png"].selected, "Studio-PC の接続リンク");
  EXPECT_EQ(read(*run.defaults, "shelfPanelSide"), "files");
  EXPECT_EQ(run.defaults->writes(), 1);
}

TEST(ShelfPanelSnapshotTest, TheSamplePictureIsTheCardOnTheGradient) {
  tavrin::test::widgetApplication();
  const auto bytes = ShelfPanelSnapshot::samplePicture();
  ASSERT_TRUE(bytes);
  const QImage picture = QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
  ASSERT_EQ(picture.size(), QSize(800, 500));
  // The card from x 80 to 380 and y 240 to 420 from the top is nearly white.
  EXPECT_GT(QColor(picture.pixel(200, 330)).lightness(), 220);
  EXPECT_LT(QColor(picture.pixel(200, 150)).lightness(), 200);
  EXPECT_LT(QColor(picture.pixel(200, 470)).lightness(), 200);
  // Teal at the bottom left, indigo at the top right.
  EXPECT_GT(QColor(picture.pixel(2, 497)).green(), QColor(picture.pixel(797, 2)).green());
  EXPECT_GT(QColor(picture.pixel(797, 2)).blue(), QColor(picture.pixel(797, 2)).green());
}

}  // namespace qt_shelf_panel_snapshot_test
}  // namespace qel::app
