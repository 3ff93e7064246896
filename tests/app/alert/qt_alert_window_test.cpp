// The alerts' Qt windows, on the offscreen platform. With TAVRIN_SCREENSHOTS
// naming a folder an alert and the share question are also drawn there
// (tools/screenshots).
#include "app/alert/qt_alert_window.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/about/about_feature.h"
#include "app/connect/connect_controller.h"
#include "app/look/lone_line.h"
#include "app/look/qt_look.h"
#include "app/peers/peer_ask.h"
#include "app/settings/clipboard_page.h"
#include "app/shelf_window/shelf_panel_requests.h"
#include "core/manual_queue.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/app/look/whole_lines.h"
#include "tests/support/qt_loop.h"

namespace qel::app {
namespace qt_alert_window_test {

// Draws the box into the screenshot folder, when there is one.
void screenshot(QMessageBox& box, const char* file) {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  if (!folder) return;
  const auto path = std::filesystem::path(folder) / file;
  EXPECT_TRUE(renderToPng(box, QString::fromStdString(path.string()))) << path;
}

QApplication& application() {
  static int argc = 1;
  static char name[] = "qt_alert_window_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own globals may already be gone.
  static auto* app = [] {
    auto* made = new QApplication(argc, argv);
    useLookStyle();
    return made;
  }();
  return *app;
}

// Another window of the application, counting the Escape presses it gets.
class OtherWindow final : public QWidget {
 public:
  int escapes = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) ++escapes;
    QWidget::keyPressEvent(event);
  }
};

class QtAlertTest : public ::testing::Test {
 protected:
  QtAlertTest() { application(); }
  ~QtAlertTest() override {
    // The boxes of finished alerts are deleted later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void show(AlertContent content, ModelessAlerts::Options options = {}) {
    alerts->show(std::move(content), std::move(options), [this](int response) { answers.push_back(response); });
    QCoreApplication::processEvents();
  }
  static AlertContent titled(std::vector<std::string> titles) {
    AlertContent content{"Question", "More", AlertContent::Style::informational, {}};
    for (auto& title : titles) content.buttons.push_back({std::move(title)});
    return content;
  }
  // The alert boxes on screen, oldest first.
  static std::vector<QMessageBox*> boxes() {
    std::vector<QMessageBox*> shown;
    for (auto* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) shown.push_back(box);
    return shown;
  }
  static QPushButton* button(QMessageBox* box, const QString& title) {
    for (auto* button : box->buttons())
      if (button->text() == title) return qobject_cast<QPushButton*>(button);
    return nullptr;
  }

  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread, the toolkit's.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<ModelessAlerts> alerts = ModelessAlerts::make(main, &QtAlertWindow::make);
  std::vector<int> answers;
};

TEST_F(QtAlertTest, ButtonsAnswerInTheirOrderAndAnEmptyAlertGetsOK) {
  show(titled({}));
  ASSERT_EQ(boxes().size(), 1u);
  auto* box = boxes()[0];
  EXPECT_FALSE(box->isModal());
  EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_EQ(box->buttons().size(), 1);
  QTest::mouseClick(button(box, "OK"), Qt::LeftButton);
  EXPECT_EQ(answers, std::vector<int>{1000});
  EXPECT_TRUE(boxes().empty());

  for (const char* title : {"One", "Two", "Three"}) {
    show(titled({"One", "Two", "Three"}));
    ASSERT_EQ(boxes().size(), 1u);
    QTest::mouseClick(button(boxes()[0], title), Qt::LeftButton);
  }
  EXPECT_EQ(answers, (std::vector<int>{1000, 1000, 1001, 1002}));
}

TEST_F(QtAlertTest, ADestructiveButtonTakesItsRoleAndStillAnswersByItsPlace) {
  auto content = titled({"消す", "残す"});
  content.buttons[0].destructive = true;
  show(content);
  ASSERT_EQ(boxes().size(), 1u);
  auto* box = boxes()[0];
  EXPECT_EQ(box->buttonRole(button(box, "消す")), QMessageBox::DestructiveRole);
  EXPECT_EQ(box->buttonRole(button(box, "残す")), QMessageBox::ActionRole);
  // Return never chooses the answer that deletes: it keeps.
  EXPECT_EQ(box->defaultButton(), button(box, "残す"));
  QTest::keyClick(box, Qt::Key_Return);
  show(content);
  QTest::mouseClick(button(boxes()[0], "消す"), Qt::LeftButton);
  EXPECT_EQ(answers, (std::vector<int>{1001, 1000}));
}

TEST(AlertDefaultButton, IsTheFirstThatDestroysNothing) {
  using Button = AlertContent::Button;
  struct Case {
    std::vector<Button> buttons;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"OK"}}, 0},
      {{{"消す", false, true}, {"やめる"}}, 1},
      {{{"作り直す"}, {"やめる"}}, 0},
      {{{"消す", false, true}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AlertContent::defaultButton(c.buttons), c.expected) << c.buttons.size();
}

// Closing every window, as an application that ends may ask, takes an open
// question down unanswered; only the user's own close is refused.
TEST_F(QtAlertTest, TheApplicationsCloseTakesAnOpenQuestionDown) {
  show(titled({"共有する", "共有しない"}));
  ASSERT_EQ(boxes().size(), 1u);
  QApplication::closeAllWindows();
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(answers.empty());
}

TEST_F(QtAlertTest, EscapeAnswersOnlyInItsOwnWindow) {
  OtherWindow other;
  other.show();
  show(titled({"Keep", "Regenerate"}), {.id = "regenerate", .escape = 1001});
  auto* box = boxes().at(0);
  // Escape in another window goes there; the alert stays.
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(other.escapes, 1);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(box->isVisible());
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(answers, std::vector<int>{1001});
  EXPECT_EQ(other.escapes, 1);
  EXPECT_TRUE(boxes().empty());

  // Without an Escape answer, Escape leaves the alert open and unanswered;
  // closing it from the title bar (the window manager's close) is refused.
  show(titled({"Later"}));
  box = boxes().at(0);
  QTest::keyClick(box, Qt::Key_Escape);
  QCloseEvent fromTitleBar;
  QSpontaneKeyEvent::setSpontaneous(&fromTitleBar);
  QApplication::instance()->notify(box, &fromTitleBar);
  EXPECT_FALSE(fromTitleBar.isAccepted());
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, std::vector<int>{1001});
  EXPECT_TRUE(box->isVisible());
  QTest::mouseClick(button(box, "Later"), Qt::LeftButton);
  EXPECT_EQ(answers, (std::vector<int>{1001, 1000}));
}

TEST_F(QtAlertTest, TimeOutAndPressGiveOneAnswer) {
  show(titled({"No", "Yes"}), {.escape = 1000, .timeout = 120.0, .timeoutAnswer = 1000});
  main->advance(120);
  EXPECT_EQ(answers, std::vector<int>{1000});
  EXPECT_TRUE(boxes().empty());

  show(titled({"No", "Yes"}), {.escape = 1000, .timeout = 120.0, .timeoutAnswer = 1000});
  QTest::mouseClick(button(boxes().at(0), "Yes"), Qt::LeftButton);
  main->advance(120);
  EXPECT_EQ(answers, (std::vector<int>{1000, 1001}));
}

TEST_F(QtAlertTest, ASecondRegenerateLeavesOneAlertAndTwoWithoutIdentifierBothAnswer) {
  int second = 0;
  show(titled({"Keep", "Regenerate"}), {.id = "regenerate", .escape = 1001});
  alerts->show(titled({"Keep", "Regenerate"}), {.id = "regenerate", .escape = 1001}, [&](int) { ++second; });
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes().size(), 1u);
  QTest::mouseClick(button(boxes()[0], "Regenerate"), Qt::LeftButton);
  EXPECT_EQ(answers, std::vector<int>{1001});
  EXPECT_EQ(second, 0);

  show(titled({"A"}));
  show(titled({"B"}));
  ASSERT_EQ(boxes().size(), 2u);
  for (auto* box : boxes()) QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
  EXPECT_EQ(answers, (std::vector<int>{1001, 1000, 1000}));
}

TEST_F(QtAlertTest, TextsArePlainText) {
  show({"<b>Studio</b>", "<i>Attic</i>", AlertContent::Style::warning, {}});
  auto* box = boxes().at(0);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_TRUE(informative);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  EXPECT_EQ(informative->text(), "<i>Attic</i>");
  screenshot(*box, "alert.png");
  QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
}

TEST_F(QtAlertTest, TheEventLoopGoesOnWhileAnAlertIsOpen) {
  auto loop = tavrin::QtMainQueue::make("main");
  auto onLoop = ModelessAlerts::make(loop, &QtAlertWindow::make);
  bool ran = false;
  size_t openWhenRan = 0;
  std::vector<int> answered;
  loop->post([&] {
    onLoop->show(titled({"No", "Yes"}), {.timeout = 0.2, .timeoutAnswer = 1000},
                 [&](int response) { answered.push_back(response); });
    loop->post([&] {
      ran = true;
      openWhenRan = onLoop->open().size();
    });
  });
  tavrin::test::spinUntil([&] { return !answered.empty(); });
  EXPECT_TRUE(ran);
  EXPECT_EQ(openWhenRan, 1u);
  EXPECT_EQ(answered, std::vector<int>{1000});
}

// Each question the host asks, in light and dark: "question-<name>-light.png"
// and "-dark.png", at the size the box takes for its texts.
TEST_F(QtAlertTest, QuestionsAreDrawnInLightAndDark) {
  const std::pair<const char*, AlertContent> questions[] = {
      {"share", PeerAsk::content("Studio")},
      {"clear", ShelfPanelRequests::clearQuestion(12, 3)},
      {"about", AboutFeature::content("1.0 (100)")},
      {"regenerate", ConnectController::regenerateQuestion()},
      {"keep-nothing", ClipboardPage::keepNothingQuestion(12)},
  };
  for (const auto& [name, content] : questions) {
    show(content);
    ASSERT_FALSE(boxes().empty()) << name;
    auto* box = boxes().back();
    box->adjustSize();
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
      const std::string file =
          std::string("question-") + name + (appearance == Appearance::dark ? "-dark.png" : "-light.png");
      if (const char* folder = std::getenv("TAVRIN_SCREENSHOTS")) {
        EXPECT_TRUE(renderToPng(*box, box->size(), appearance,
                                QString::fromStdString((std::filesystem::path(folder) / file).string())))
            << file;
      }
    }
    // Every text whole: the box is at least as wide as its widest button row.
    for (auto* button : box->buttons())
      EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << name;
    // No line of its texts left alone, and none wrapped again by the box
    // (what the text breaks into is what is drawn).
    for (auto* label : box->findChildren<QLabel*>()) {
      if (label->text().isEmpty() || !label->isVisible()) continue;
      const QStringList lines = label->text().split('\n');
      if (lines.size() >= 2) {
        EXPECT_GE(lines.back().trimmed().size(), LoneLastLine::shortest) << name;
      }
      for (const auto& line : lines) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width()) << name;
      }
      EXPECT_EQ(testing::brokenBadly(lines), "") << name;
    }
    // Wide enough for its title beside a title bar's buttons.
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100) << name;
    QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
  }
}

// A question with a destructive answer lays its answers out in one order
// whatever platform draws it (the pictures' and the desktop's differ): the
// safe one first, the destructive one at the end, and Return presses the
// safe one.
TEST_F(QtAlertTest, ADestructiveAnswerComesFirstAndIsNeverTheDefault) {
  for (const auto& content : {ShelfPanelRequests::clearQuestion(12, 3), ConnectController::regenerateQuestion(),
                              ClipboardPage::keepNothingQuestion(12)}) {
    show(content);
    ASSERT_FALSE(boxes().empty());
    auto* box = boxes().back();
    box->adjustSize();
    box->show();
    QCoreApplication::processEvents();
    const auto buttons = box->buttons();
    std::vector<QAbstractButton*> row(buttons.begin(), buttons.end());
    std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    ASSERT_EQ(row.size(), 2u) << content.message;
    EXPECT_EQ(row.front()->text().toStdString(), content.buttons[1].title) << content.message;
    EXPECT_EQ(row.back()->text().toStdString(), content.buttons[0].title) << content.message;
    ASSERT_TRUE(box->defaultButton()) << content.message;
    EXPECT_EQ(box->defaultButton()->text().toStdString(), content.buttons[1].title) << content.message;
    QTest::mouseClick(row.front(), Qt::LeftButton);
  }
}

// The clearing question at the box's own width, with counts of any size: a
// number stays on the line of its counter, no line starts with a particle.
TEST_F(QtAlertTest, TheClearingQuestionKeepsItsNumbersWithTheirCounters) {
  for (const int64_t pinned : {3, 20, 12345, 1234567890}) {
    show(ShelfPanelRequests::clearQuestion(999999, pinned));
    ASSERT_FALSE(boxes().empty());
    auto* box = boxes().back();
    box->adjustSize();
    const auto count = QString::number(pinned);
    bool seen = false;
    for (auto* label : box->findChildren<QLabel*>()) {
      if (!label->text().contains("件")) continue;
      const QStringList lines = label->text().split('\n');
      seen = seen || label->text().remove('\n').contains(count + " 件は残ります。");
      const QStringList whole = label->text().contains("固定した")
                                    ? QStringList{count + " 件", "固定した", "残ります。"}
                                    : QStringList{"999999 件を"};
      EXPECT_EQ(testing::brokenBadly(lines, whole), "") << pinned;
    }
    EXPECT_TRUE(seen) << pinned;
    QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
  }
}

// --- The share question ---

class QtPeerAskTest : public QtAlertTest {
 protected:
  // The test plays the main queue the question belongs to.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<PeerAsk> ask = PeerAsk::make(alerts, main);
  std::vector<bool> shared;
  QMessageBox* question() {
    ask->ask("Studio", [this](bool yes) { shared.push_back(yes); });
    main->runDue();
    QCoreApplication::processEvents();
    return boxes().empty() ? nullptr : boxes().back();
  }
};

TEST_F(QtPeerAskTest, OnlyAClickOnShareSaysYes) {
  auto* box = question();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Studio とクリップボードを分け合いますか？");
  auto* decline = button(box, "やめる");
  auto* share = button(box, "分け合う");
  ASSERT_TRUE(decline && share);
  EXPECT_EQ(box->defaultButton(), decline);
  EXPECT_EQ(share->focusPolicy(), Qt::NoFocus);
  screenshot(*box, "share-question.png");
  QTest::keyClick(box, Qt::Key_Return);
  main->runDue();

  box = question();
  ASSERT_TRUE(box);
  QTest::keyClick(box, Qt::Key_Escape);
  main->runDue();

  box = question();
  ASSERT_TRUE(box);
  main->advance(PeerAsk::timeout);

  box = question();
  ASSERT_TRUE(box);
  QTest::mouseClick(button(box, "分け合う"), Qt::LeftButton);
  EXPECT_EQ(shared, (std::vector<bool>{false, false, false, true}));
}

}  // namespace qt_alert_window_test
}  // namespace qel::app
