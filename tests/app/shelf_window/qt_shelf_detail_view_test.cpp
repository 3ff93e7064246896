// The item window's Qt view, offscreen: the copy button, Return, the item
// going away from anywhere, and the content as it loads.
#include "app/shelf_window/qt_shelf_detail_view.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>

#include "tests/app/shelf_window/shelf_detail_rig.h"
#include "tests/support/qt_application.h"

namespace qel::app {
namespace qt_shelf_detail_view_test {

using testing::detailItem;
using testing::DetailRig;
using Kind = tavrin::ShelfItem::Kind;
using Action = ShelfDetail::Button::Action;

tavrin::Bytes png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return tavrin::Bytes(bytes.begin(), bytes.end());
}

// The view over the rig's model, shown (which loads its content).
struct ViewRig : DetailRig {
  std::unique_ptr<QtShelfDetailView> view;
  explicit ViewRig(std::vector<tavrin::ShelfItem> items) : DetailRig(std::move(items)) {}
  QtShelfDetailView& open(const std::string& id) {
    auto services = this->services(id);
    services.decode = &QtShownPicture::decode;
    view = std::make_unique<QtShelfDetailView>(ShelfDetail::make(std::move(services)));
    view->resize(ShelfDetailWindow::width, ShelfDetailWindow::height);
    view->show();
    return *view;
  }
  bool pressReturn() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    press.setAccepted(false);
    QApplication::sendEvent(view.get(), &press);
    return press.isAccepted();
  }
};

TEST(QtShelfDetailViewTest, TheCopyButtonTurnsOnlyAfterASuccessfulCopyAndReturnPressesIt) {
  tavrin::test::widgetApplication();
  ViewRig rig({detailItem("t", Kind::text)});
  rig.shelf->texts["t"] = "hello";
  auto& view = rig.open("t");
  auto* copy = view.button(Action::copy);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->isDefault());
  EXPECT_EQ(copy->text(), "このパソコンにコピー");
  rig.shelf->copies = false;
  EXPECT_TRUE(rig.pressReturn());
  EXPECT_EQ(view.button(Action::copy)->text(), "このパソコンにコピー");
  rig.shelf->copies = true;
  EXPECT_TRUE(rig.pressReturn());
  EXPECT_EQ(view.button(Action::copy)->text(), "コピーしました");
  EXPECT_EQ(rig.shelf->sentToPhone, std::vector<bool>{true});
  // It stays so through later changes of the model.
  rig.model->reload();
  rig.kit.settle();
  EXPECT_EQ(view.button(Action::copy)->text(), "コピーしました");
  // A refused pin beeps and changes nothing.
  rig.shelf->pins = false;
  view.button(Action::pin)->click();
  EXPECT_EQ(rig.kit.beeps, 1);
  EXPECT_EQ(view.button(Action::pin)->text(), "固定");
}

// An "&" in the save folder's name is shown as it is, on the first showing
// and when the title changes under the same buttons.
TEST(QtShelfDetailViewTest, AnAmpersandInTheSaveFolderIsNoMnemonic) {
  tavrin::test::widgetApplication();
  ViewRig rig({detailItem("f", Kind::file)});
  rig.shelf->folder = "/home/ann/R&D";
  auto& view = rig.open("f");
  ASSERT_TRUE(view.button(Action::save));
  EXPECT_EQ(view.button(Action::save)->text(), "R&&Dに保存");
  EXPECT_TRUE(QKeySequence::mnemonic(view.button(Action::save)->text()).isEmpty());
  rig.shelf->folder = "/home/ann/A&B";
  rig.model->reload();
  rig.kit.settle();
  EXPECT_EQ(view.button(Action::save)->text(), "A&&Bに保存");
  EXPECT_TRUE(QKeySequence::mnemonic(view.button(Action::save)->text()).isEmpty());
}

TEST(QtShelfDetailViewTest, TheItemGoingFromAnywhereLeavesOnlyTheGoneText) {
  tavrin::test::widgetApplication();
  enum class Where { here, clipboardWindow, pruning };
  for (const auto where : {Where::here, Where::clipboardWindow, Where::pruning}) {
    auto pinned = detailItem("p", Kind::text);
    pinned.pinned = true;
    ViewRig rig({detailItem("t", Kind::text), pinned});
    auto& view = rig.open("t");
    ASSERT_FALSE(view.showsGone());
    switch (where) {
      case Where::here:
        view.button(Action::remove)->click();
        break;
      case Where::clipboardWindow:
        rig.shelf->remove("t");
        rig.model->reload();
        break;
      case Where::pruning:
        // The shelf dropped it on its own; the model hears it at its next reload.
        rig.shelf->items.erase(rig.shelf->items.begin());
        rig.model->reload();
        break;
    }
    rig.kit.settle();
    EXPECT_TRUE(view.showsGone()) << int(where);
    EXPECT_EQ(view.goneText(), "クリップボードから消えました。");
    // Return does nothing any more.
    EXPECT_FALSE(rig.pressReturn());
  }
}

TEST(QtShelfDetailViewTest, ContentShowsThePreviewOrSpinnerUntilLoadedAndFilesAreNeverRead) {
  tavrin::test::widgetApplication();
  auto picture = detailItem("p", Kind::image);
  picture.width = 40;
  picture.height = 20;
  picture.bytes = 3000;
  auto broken = detailItem("b", Kind::image);
  auto file = detailItem("f", Kind::file);
  file.saved = true;
  ViewRig rig({detailItem("t", Kind::text, "the start"), picture, broken, file});
  rig.shelf->texts["t"] = "the start and the rest";
  rig.shelf->pictures["p"] = png(40, 20);
  rig.shelf->pictures["b"] = tavrin::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};

  auto& text = rig.open("t");
  EXPECT_EQ(text.contentText(), "the start");
  rig.kit.settle();
  EXPECT_EQ(text.contentText(), "the start and the rest");
  EXPECT_FALSE(rig.shelf->readOnMain);

  auto& shown = rig.open("p");
  EXPECT_TRUE(shown.showsSpinner());
  EXPECT_EQ(shown.factValues().at(0), "Ann's Pixel");
  EXPECT_EQ(shown.factValues().at(2), "40×20・3 KB");
  rig.kit.settle();
  EXPECT_TRUE(shown.showsPicture());

  auto& undecodable = rig.open("b");
  rig.kit.settle();
  EXPECT_TRUE(undecodable.showsSpinner());

  rig.shelf->reads.clear();
  auto& saved = rig.open("f");
  rig.kit.settle();
  EXPECT_TRUE(rig.shelf->reads.empty());
  EXPECT_EQ(saved.contentText(), "見積書.pdf");
  EXPECT_TRUE(saved.button(Action::save));
  EXPECT_TRUE(saved.button(Action::reveal));
  EXPECT_FALSE(rig.shelf->readOnMain);
}

// A file's five buttons at the window's smallest size: each whole, none over
// another, all inside the window.
TEST(QtShelfDetailViewTest, AFilesButtonsAllFitWholeAtTheSmallestSize) {
  tavrin::test::widgetApplication();
  ViewRig rig({detailItem("f", Kind::file)});
  auto& view = rig.open("f");
  rig.kit.settle();
  view.resize(QtShelfDetailView::minimumSize);
  QApplication::processEvents();
  std::vector<QPushButton*> buttons;
  for (const auto action : {Action::copy, Action::save, Action::reveal, Action::pin, Action::remove})
    if (auto* button = view.button(action)) buttons.push_back(button);
  ASSERT_EQ(buttons.size(), 5u);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const QRect at(buttons[i]->mapTo(&view, QPoint(0, 0)), buttons[i]->size());
    EXPECT_TRUE(view.rect().contains(at)) << buttons[i]->text().toStdString();
    EXPECT_GE(buttons[i]->width(), buttons[i]->fontMetrics().horizontalAdvance(buttons[i]->text()) + 16)
        << buttons[i]->text().toStdString() << " is cut";
    for (size_t j = i + 1; j < buttons.size(); ++j)
      EXPECT_FALSE(at.intersects(QRect(buttons[j]->mapTo(&view, QPoint(0, 0)), buttons[j]->size())))
          << buttons[i]->text().toStdString() << " over " << buttons[j]->text().toStdString();
  }
}

}  // namespace qt_shelf_detail_view_test
}  // namespace qel::app
