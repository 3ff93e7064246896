// The widget's views on Qt's offscreen platform, clicked with QTest.
#include "widget/shelf_widget_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include "tests/app/look/text_contrast.h"
#include "tests/widget/feed_fixture.h"
#include "widget/copy_link_check.h"
#include "widget/picture_loader.h"

namespace widget {
namespace shelf_widget_view_test {

using tavrin::WidgetSnapshot;
using Kind = WidgetSnapshot::Row::Kind;
using namespace widget::test;

constexpr double kNow = 1'800'000'000;

QApplication& application() {
  static int argc = 1;
  static char name[] = "widget_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QApplication(argc, argv);
  return *app;
}

ShelfEntry entryOf(std::vector<WidgetSnapshot::Row> rows, double date = kNow, Thumbs thumbs = {}) {
  return {date, std::make_shared<const Rows>(std::move(rows)), std::make_shared<const Thumbs>(std::move(thumbs))};
}

std::vector<WidgetSnapshot::Row> rowsOf(int count) {
  std::vector<WidgetSnapshot::Row> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(feedRow("r" + std::to_string(i), Kind::text, "row " + std::to_string(i), kNow - 60 * i));
  return rows;
}

class ShelfWidgetViewTest : public ::testing::Test {
 protected:
  void SetUp() override { application(); }
  std::vector<std::string> opened;
  // What the desktop says to an opening; nothing: it took the link.
  std::optional<std::string> refusal;
  Opener recorder = [this](const std::string& url) {
    opened.push_back(url);
    return refusal;
  };

  std::unique_ptr<ShelfWidgetView> make(Family family, const ShelfEntry& entry) {
    auto view = std::make_unique<ShelfWidgetView>(family, Look::of(Appearance::light), recorder);
    view->setEntry(entry);
    view->show();
    QCoreApplication::processEvents();
    return view;
  }
};

TEST_F(ShelfWidgetViewTest, EachFamilyShowsItsNumberOfRowsFromTheTop) {
  struct Case {
    Family family;
    int rows;
    size_t shown;
    int height;
  };
  for (const auto& c : {Case{Family::medium, 7, 3, 30}, Case{Family::large, 7, 7, 36}, Case{Family::medium, 2, 2, 30},
                        Case{Family::large, 2, 2, 36}}) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.family == Family::large ? " large" : " medium"));
    auto view = make(c.family, entryOf(rowsOf(c.rows)));
    ASSERT_EQ(view->rows().size(), c.shown);
    EXPECT_EQ(view->emptyText(), nullptr);
    int above = view->header()->geometry().bottom();
    for (size_t i = 0; i < c.shown; ++i) {
      const QRect r = view->rows()[i]->geometry();
      EXPECT_EQ(r.height(), c.height);
      EXPECT_EQ(r.top(), above + 1 + 4) << i;  // 4 points between children, in feed order
      EXPECT_TRUE(view->rows()[i]->secondLine().startsWith("Pixel 8 · "));
      above = r.bottom();
    }
    if (c.rows == 2) {
      EXPECT_GT(view->height() - above, 2 * c.height);  // empty space below
    }
  }
}

TEST_F(ShelfWidgetViewTest, AnEmptyFeedShowsTheEmptyTextInTheMiddle) {
  auto view = make(Family::large, entryOf({}));
  EXPECT_TRUE(view->rows().empty());
  ASSERT_NE(view->emptyText(), nullptr);
  EXPECT_EQ(view->emptyText()->text(), "まだ何もありません");
  EXPECT_EQ(view->header()->text(), "クリップボード");
  const QRect text = view->emptyText()->geometry();
  const int middle = (view->header()->geometry().bottom() + view->height()) / 2;
  EXPECT_LE(std::abs(text.center().y() - middle), 12);
  EXPECT_TRUE(view->emptyText()->alignment() & Qt::AlignHCenter);
  EXPECT_GT(text.width(), view->width() / 2);
}

// Every text of the widget reads on its ground (4.5:1) and each row's
// symbol stands out from its square (3:1), in the light and the dark look,
// measured on its pixels: the header, each row's title and second line,
// the empty text; drawn in that look from the start, or turned to it from
// the other (the desktop turned while it ran). The light look's secondary
// grey once read 3.4:1.
TEST_F(ShelfWidgetViewTest, EveryTextAndSymbolReadsInLightAndDark) {
  const std::vector<WidgetSnapshot::Row> kinds = {feedRow("t", Kind::text, "会議は 3 時から", kNow - 60),
                                                  feedRow("i", Kind::image, "画像", kNow - 120),
                                                  feedRow("f", Kind::file, "見積書.pdf", kNow - 180)};
  for (const auto& [appearance, turned] : {std::pair{Appearance::light, false},
                                           {Appearance::dark, false},
                                           {Appearance::light, true},
                                           {Appearance::dark, true}}) {
    for (const bool empty : {false, true}) {
      const Appearance other = appearance == Appearance::dark ? Appearance::light : Appearance::dark;
      ShelfWidgetView view(Family::medium, Look::of(turned ? other : appearance), recorder);
      view.setEntry(entryOf(empty ? std::vector<WidgetSnapshot::Row>{} : kinds));
      view.show();
      QCoreApplication::processEvents();
      if (turned) view.setLook(Look::of(appearance));
      const QImage image = view.grab().toImage();
      const auto where = ::testing::Message()
                         << (appearance == Appearance::dark ? "dark" : "light") << (turned ? ", turned" : "");
      EXPECT_EQ(image.pixelColor(2, 2), Look::of(appearance).background) << where;
      const auto area = [&view](const QWidget& widget, QRect rect) {
        return QRect(widget.mapTo(&view, rect.topLeft()), rect.size());
      };
      const auto& header = *view.header();
      EXPECT_GE(tavrin::test::inkContrast(image, area(header, header.rect())), qel::app::textContrast) << where;
      if (empty) {
        ASSERT_NE(view.emptyText(), nullptr);
        EXPECT_GE(tavrin::test::inkContrast(image, area(*view.emptyText(), view.emptyText()->rect())),
                  qel::app::textContrast)
            << where;
        continue;
      }
      ASSERT_EQ(view.rows().size(), kinds.size());
      for (const auto* row : view.rows()) {
        const auto title = row->shownTitle().toStdString();
        EXPECT_GE(tavrin::test::inkContrast(image, area(*row, row->titleRect())), qel::app::textContrast)
            << where << " " << title;
        EXPECT_GE(tavrin::test::inkContrast(image, area(*row, row->secondLineRect())), qel::app::textContrast)
            << where << " " << title << "'s second line";
        EXPECT_GE(tavrin::test::inkContrast(image, area(*row, row->iconRect())), qel::app::controlContrast)
            << where << " " << title << "'s symbol";
      }
    }
  }
}

TEST_F(ShelfWidgetViewTest, APictureRowShowsItsThumbnailOrThePhotoSymbol) {
  QImage red(64, 64, QImage::Format_RGB32);
  red.fill(Qt::red);
  Thumbs thumbs{{"pic", std::make_shared<const QtPicture>(red)}};
  const auto row = feedRow("pic", Kind::image, "画像", kNow, true);
  for (bool withThumb : {true, false}) {
    SCOPED_TRACE(withThumb);
    auto view = make(Family::medium, entryOf({row}, kNow, withThumb ? thumbs : Thumbs{}));
    ASSERT_EQ(view->rows().size(), 1u);
    auto* rowView = view->rows()[0];
    EXPECT_EQ(rowView->showsPicture(), withThumb);
    const QImage drawn = rowView->grab().toImage();
    const QColor centre = drawn.pixelColor(12, 15);  // middle of the 24-point icon
    if (withThumb) {
      EXPECT_EQ(centre, QColor(Qt::red));
      // The corners are cut round.
      EXPECT_NE(drawn.pixelColor(0, 3), QColor(Qt::red));
    } else {
      EXPECT_EQ(ShelfRowView::symbolName(Kind::image), std::string("photo"));
      EXPECT_NE(centre, QColor(Qt::red));
    }
  }
  EXPECT_EQ(ShelfRowView::symbolName(Kind::text), std::string("text.alignleft"));
  EXPECT_EQ(ShelfRowView::symbolName(Kind::file), std::string("doc"));
}

TEST_F(ShelfWidgetViewTest, ALongTitleIsCutOnOneLineAndMarkupStaysText) {
  auto view = make(Family::medium, entryOf({feedRow("long", Kind::text, std::string(200, 'w') + "\nsecond line", kNow),
                                            feedRow("markup", Kind::text, "<b>bold</b>", kNow)}));
  const QString title = view->rows()[0]->shownTitle();
  EXPECT_TRUE(title.endsWith(QChar(0x2026)));
  EXPECT_FALSE(title.contains('\n'));
  EXPECT_LT(QFontMetrics(Look::font(Look::callout)).horizontalAdvance(title), view->rows()[0]->width());
  EXPECT_EQ(view->rows()[1]->shownTitle(), "<b>bold</b>");
}

TEST_F(ShelfWidgetViewTest, TheSendersNameShowsOnOneLineInItsOwnOrder) {
  auto row = feedRow("named", Kind::text, "a", kNow);
  row.from = "Pixel\n8\u202E\u2066 \u2028";
  auto view = make(Family::medium, entryOf({row}));
  EXPECT_EQ(view->rows()[0]->secondLine(), QString::fromUtf8("Pixel 8 · たった今"));
}

TEST_F(ShelfWidgetViewTest, AClickAnywhereInARowOpensThatRowsCopyLink) {
  auto view = make(Family::medium,
                   entryOf({feedRow("first", Kind::text, "a", kNow), feedRow("二つ目", Kind::text, "b", kNow)}));
  auto* second = view->rows()[1];
  // Far right of the short texts: the spacer is part of the row.
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 3, second->height() / 2));
  EXPECT_EQ(opened, std::vector<std::string>{WidgetSnapshot::copyURL("二つ目")});
  EXPECT_EQ(WidgetSnapshot::copyID(opened.at(0)), "二つ目");
}

// A click the desktop cannot pass to the host says why, over the rows; one
// that it takes says nothing.
TEST_F(ShelfWidgetViewTest, AClickThatCannotCopySaysWhy) {
  auto view = make(Family::medium, entryOf({feedRow("first", Kind::text, "a", kNow)}));
  auto* row = view->rows()[0];
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, row->height() / 2));
  EXPECT_FALSE(view->notice()->isVisible());
  refusal = std::string(kOpenerFailed);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, row->height() / 2));
  EXPECT_TRUE(view->notice()->isVisible());
  EXPECT_EQ(view->notice()->text().remove('\n').toStdString(), kOpenerFailed);
  EXPECT_EQ(opened.size(), 2u);
}

// The longest reasons at the smallest widget: every line within the
// widget's width, never a word broken in two, and the notice as tall as
// its lines, inside the widget.
TEST_F(ShelfWidgetViewTest, AReasonIsShownWholeInLinesThatBreakBetweenWords) {
  const std::string reasons[] = {std::string(kOpenerFailed), *copyBlockedReason(true, std::nullopt),
                                 *copyBlockedReason(false, std::nullopt),
                                 *copyBlockedReason(false, std::string("other.desktop"))};
  for (const auto family : {Family::medium, Family::large}) {
    auto view = make(family, entryOf({feedRow("first", Kind::text, "a", kNow)}));
    for (const auto& reason : reasons) {
      view->tell(QString::fromStdString(reason));
      QCoreApplication::sendPostedEvents();
      view->layout()->activate();
      auto* notice = view->notice();
      const QStringList lines = notice->text().split('\n');
      EXPECT_EQ(notice->text().remove('\n').toStdString(), reason);
      for (const auto& line : lines)
        EXPECT_LE(notice->fontMetrics().horizontalAdvance(line), view->width() - 32) << line.toStdString();
      for (const char* word : {"デスクトップ", "リンク", "プログラム", "コピー", "登録"})
        EXPECT_EQ(notice->text().contains(QString::fromUtf8(word)),
                  QString::fromStdString(reason).contains(QString::fromUtf8(word)))
            << word << " broken in: " << notice->text().toStdString();
      EXPECT_GE(notice->height(), notice->fontMetrics().lineSpacing() * lines.size()) << reason;
      EXPECT_LE(notice->geometry().bottom(), view->height()) << reason;
    }
  }
}

// A notice of two or three lines over full rows: it keeps a gap above the
// first row, and the rows it leaves no room for give way instead of being
// squeezed under it or past the widget's edge.
TEST_F(ShelfWidgetViewTest, ANoticeKeepsItsRoomAndTheRowsThatDoNotFitGiveWay) {
  const std::string longest = *copyBlockedReason(false, std::nullopt);
  for (const auto family : {Family::medium, Family::large}) {
    auto view = make(family, entryOf(rowsOf(shownRows(family))));
    view->tell(QString::fromStdString(longest));
    QCoreApplication::sendPostedEvents();
    view->layout()->activate();
    // Where its last line ends.
    const int textBottom = view->notice()->geometry().top() +
                           int(view->notice()->text().split('\n').size()) * view->notice()->fontMetrics().lineSpacing();
    EXPECT_LE(textBottom, view->notice()->geometry().bottom());
    int shown = 0;
    for (auto* row : view->rows()) {
      if (row->isHidden()) continue;
      ++shown;
      EXPECT_GE(row->geometry().top(), textBottom + 8) << int(family);
      EXPECT_EQ(row->height(), rowHeight(family)) << "squeezed";
      EXPECT_LE(row->geometry().bottom(), view->height() - 16) << "past the edge";
    }
    EXPECT_GE(shown, 1) << int(family);
    EXPECT_LT(shown, shownRows(family)) << int(family);
    // A new entry while the notice stands keeps to the room that is left.
    view->setEntry(entryOf(rowsOf(shownRows(family))));
    int after = 0;
    for (auto* row : view->rows()) after += !row->isHidden();
    EXPECT_EQ(after, shown) << int(family);
  }
}

// Whether the desktop can hand a copy link to the host: not from a host
// under TAVRIN_HOME (its handler stays below that folder), not without a
// handler, not through another program the user chose.
TEST(CopyLinkCheck, TheDesktopHandsTheLinkOnlyToTheHostsOwnEntry) {
  struct Case {
    bool movedHome;
    std::optional<std::string> handler;
    const char* names;
  };
  const Case cases[] = {
      {false, "jp.fenwit.corvane.host.desktop", nullptr}, {true, "jp.fenwit.corvane.host.desktop", "TAVRIN_HOME"},
      {false, std::nullopt, "登録されていません"},        {false, "", "登録されていません"},
      {false, "firefox.desktop", "firefox.desktop"},
  };
  for (const auto& c : cases) {
    const auto reason = copyBlockedReason(c.movedHome, c.handler);
    const auto what = c.handler.value_or("none");
    if (!c.names) {
      EXPECT_FALSE(reason) << what;
      continue;
    }
    ASSERT_TRUE(reason) << what;
    EXPECT_NE(reason->find(c.names), std::string::npos) << *reason;
    EXPECT_TRUE(reason->starts_with("コピーできません：")) << *reason;
  }
}

// A host under TAVRIN_HOME is out of the desktop's reach unless the
// desktop's own data home is that folder's (a test's whole desktop).
TEST(CopyLinkCheck, AMovedHostIsOutOfReachUnlessTheDesktopReadsThere) {
  struct Case {
    tavrin::EnvironmentVariables environment;
    bool out;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ann"}}, false},
      {{{"HOME", "/home/ann"}, {"TAVRIN_HOME", ""}}, false},
      {{{"HOME", "/home/ann"}, {"TAVRIN_HOME", "/tmp/t"}}, true},
      {{{"HOME", "/home/ann"}, {"TAVRIN_HOME", "/tmp/t"}, {"XDG_DATA_HOME", "/home/ann/.local/share"}}, true},
      {{{"HOME", "/home/ann"}, {"TAVRIN_HOME", "/tmp/t"}, {"XDG_DATA_HOME", "/tmp/t/data/"}}, false},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& [name, value] : c.environment) what += name + "=" + value + " ";
    EXPECT_EQ(hostOutOfDesktopsReach(c.environment), c.out) << what;
  }
}

TEST_F(ShelfWidgetViewTest, ALaterEntryShowsLaterAges) {
  const auto row = feedRow("a", Kind::text, "a", kNow - 180);
  auto view = make(Family::medium, entryOf({row}, kNow));
  EXPECT_TRUE(view->rows()[0]->secondLine().endsWith("3 分前"));
  view->setEntry(entryOf({row}, kNow + 3600));
  EXPECT_TRUE(view->rows()[0]->secondLine().endsWith("1 時間前"));
}

TEST_F(ShelfWidgetViewTest, TheJapaneseFaceIsFoundAndCoversTheTexts) {
  const QFont font = Look::font(Look::callout);
  EXPECT_EQ(QFontInfo(font).family(), "Noto Sans CJK JP");
  const QFontMetrics metrics(font);
  for (const QString& text : {QStringLiteral("クリップボード"), QStringLiteral("まだ何もありません"),
                              QStringLiteral("昨日 分前 時間前 日前")}) {
    SCOPED_TRACE(text.toStdString());
    for (const QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << text.toStdString();
  }
}

}  // namespace shelf_widget_view_test
}  // namespace widget
