// The clipboard window's requests with the real dialogs, offscreen: the save
// dialog's folders, name and check box, the clearing question, and the item
// windows.
#include "app/shelf_window/shelf_panel_requests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/alert/qt_alert_window.h"
#include "app/shelf_window/qt_shelf_detail_view.h"
#include "platform/qt/qt_file_dialog.h"
#include "tests/app/shelf_window/shelf_detail_rig.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace qt_shelf_panel_requests_test {

namespace fs = std::filesystem;
using testing::detailItem;
using Kind = tavrin::ShelfItem::Kind;

template <class T>
T* shown() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
  return nullptr;
}

// The shelf with counts and clearing; saves are recorded.
class CountingShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<tavrin::ShelfItem> items;
  fs::path downloads;
  std::vector<std::pair<std::string, fs::path>> saves;
  std::vector<tavrin::ShelfItem> rows() override { return items; }
  fs::path downloadsFolder() override { return downloads; }
  size_t unpinnedCount(const std::optional<std::string>&) override {
    return std::count_if(items.begin(), items.end(), [](const auto& item) { return !item.pinned; });
  }
  size_t pinnedCount() override { return items.size() - unpinnedCount(std::nullopt); }
  size_t clearUnpinned(const std::optional<std::string>&) override {
    return std::erase_if(items, [](const auto& item) { return !item.pinned; });
  }
  std::optional<fs::path> save(const std::string& id, const fs::path& target, bool) override {
    saves.emplace_back(id, target);
    return target;
  }
};

struct RequestsRig {
  tavrin::test::TempHome home;
  testing::PanelKit kit;
  std::shared_ptr<CountingShelf> shelf = std::make_shared<CountingShelf>();
  std::shared_ptr<ShelfPanelModel> model;
  std::shared_ptr<ModelessAlerts> alerts;
  std::shared_ptr<ShelfPanelRequests> requests;

  RequestsRig() {
    tavrin::test::widgetApplication();
    shelf->downloads = home.root() / "Downloads";
    fs::create_directories(shelf->downloads);
    auto services = kit.services(shelf);
    alerts = ModelessAlerts::make(kit.main, &QtAlertWindow::make);
    auto windows = ShelfDetailWindows::make(
        {kit.rows, [this] { return model; }, kit.main, kit.fileQueue, {}, QtShelfDetailWindow::factory()});
    requests = ShelfPanelRequests::make({kit.main, shelf, kit.defaults, std::make_shared<platform::qt::QtFileDialog>(),
                                         [] { return uint64_t(0); }, alerts, windows});
    requests->answer(services.shell);
    model = ShelfPanelModel::make(std::move(services));
  }
  ~RequestsRig() {
    while (auto* dialog = shown<QFileDialog>()) dialog->reject();
    while (auto* box = shown<QMessageBox>()) box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Asks where to save, and answers the dialog with a file in `folder`.
  QFileDialog* ask(const tavrin::ShelfItem& item) {
    model->askWhereToSave(item);
    return shown<QFileDialog>();
  }
};

TEST(ShelfPanelRequestsTest, TheSaveDialogStartsInDownloadsThenWhereTheLastSaveWent) {
  RequestsRig rig;
  const auto file = detailItem("f", Kind::file);
  auto* dialog = rig.ask(file);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), rig.shelf->downloads.string());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "見積書.pdf");
  const auto boxes = dialog->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), "次からは聞かずにここへ保存する");
  EXPECT_FALSE(boxes[0]->isChecked());
  const fs::path other = rig.home.root() / "Reports";
  fs::create_directories(other);
  dialog->selectFile(QString::fromStdString((other / "copy.pdf").string()));
  static_cast<QDialog*>(dialog)->accept();
  rig.kit.settle();
  ASSERT_EQ(rig.shelf->saves.size(), 1u);
  EXPECT_EQ(rig.shelf->saves[0], (std::pair<std::string, fs::path>{"f", other / "copy.pdf"}));
  EXPECT_FALSE(rig.kit.defaults->stored("shelfSaveFolder"));
  EXPECT_FALSE(rig.kit.defaults->stored("shelfAsksEachTime"));

  // The next starts where that one went; a text proposes its preview.
  dialog = rig.ask(detailItem("t", Kind::text, "議事録"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), other.string());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "議事録");
  // Cancel changes nothing.
  dialog->reject();
  rig.kit.settle();
  EXPECT_EQ(rig.shelf->saves.size(), 1u);
  EXPECT_EQ(*rig.kit.defaults->string("shelfLastAskedFolder"), other.string());
}

// The box writes the two settings themselves (the shelf and the settings
// window follow them); Downloads, by any spelling, is no chosen folder.
TEST(ShelfPanelRequestsTest, TheCheckedBoxMakesTheFolderTheSaveFolderAndStopsAsking) {
  RequestsRig rig;
  const fs::path other = rig.home.root() / "Reports";
  fs::create_directories(other);
  rig.kit.defaults->set("shelfAsksEachTime", true);
  auto save = [&](const fs::path& file) {
    auto* dialog = rig.ask(detailItem("f", Kind::file));
    ASSERT_TRUE(dialog);
    dialog->findChildren<QCheckBox*>()[0]->setChecked(true);
    dialog->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog*>(dialog)->accept();
    rig.kit.settle();
  };
  save(other / "見積書.pdf");
  EXPECT_EQ(rig.kit.defaults->string("shelfSaveFolder"), other.string());
  EXPECT_EQ(rig.kit.defaults->boolean("shelfAsksEachTime"), false);
  save(rig.shelf->downloads / "見積書.pdf");
  EXPECT_FALSE(rig.kit.defaults->stored("shelfSaveFolder"));
  EXPECT_EQ(rig.shelf->saves.size(), 2u);
}

TEST(ShelfPanelRequestsTest, ClearingAsksOnceNamesBothCountsAndRemovesOnlyOnItsButton) {
  RequestsRig rig;
  for (int i = 0; i < 5; ++i) {
    auto item = detailItem("i" + std::to_string(i), Kind::text);
    item.pinned = i >= 3;
    rig.shelf->items.push_back(item);
  }
  rig.model->clearUnpinned();
  rig.model->clearUnpinned();
  rig.kit.settle();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.alerts->open().size(), 1u);
  auto* box = shown<QMessageBox>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "固定していない 3 件を消しますか？");
  // Broken into lines by the box (none left alone), the words as asked.
  EXPECT_EQ(box->informativeText().remove('\n'), "このパソコンのクリップボードから消します。固定した 2 件は残ります。");
  // Escape answers "やめる": all five stay.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(box, &escape);
  rig.kit.settle();
  QCoreApplication::processEvents();
  EXPECT_TRUE(rig.alerts->open().empty());
  EXPECT_EQ(rig.shelf->items.size(), 5u);

  rig.model->clearUnpinned();
  rig.kit.settle();
  QCoreApplication::processEvents();
  box = shown<QMessageBox>();
  ASSERT_TRUE(box);
  QPushButton* remove = nullptr;
  for (auto* button : box->findChildren<QPushButton*>())
    if (button->text() == "消す") remove = button;
  ASSERT_TRUE(remove);
  EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
  remove->click();
  rig.kit.settle();
  EXPECT_EQ(rig.shelf->items.size(), 2u);

  // With nothing unpinned nothing is asked.
  rig.model->clearUnpinned();
  rig.kit.settle();
  EXPECT_TRUE(rig.alerts->open().empty());
}

// What stays is said only when something does.
TEST(ShelfPanelRequestsTest, TheClearingQuestionNamesWhatStaysOnlyWhenSomethingIsPinned) {
  const struct {
    int64_t unpinned, pinned;
    const char* informative;
  } cases[] = {
      {4, 0, "このパソコンのクリップボードから消します。"},
      {1, 1, "このパソコンのクリップボードから消します。固定した 1 件は残ります。"},
      {7, 50, "このパソコンのクリップボードから消します。固定した 50 件は残ります。"},
  };
  for (const auto& c : cases) {
    const auto content = ShelfPanelRequests::clearQuestion(c.unpinned, c.pinned);
    EXPECT_EQ(content.message, "固定していない " + std::to_string(c.unpinned) + " 件を消しますか？");
    EXPECT_EQ(content.informative, c.informative) << c.pinned;
  }
}

TEST(ShelfPanelRequestsTest, AnItemHasOneWindowUntilItIsClosed) {
  RequestsRig rig;
  rig.shelf->items = {detailItem("t", Kind::text, "Meeting at 3")};
  rig.model->reload();
  const auto item = rig.model->items().front();
  rig.model->showDetail(item);
  rig.model->showDetail(item);
  auto windows = [] {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && widget->windowTitle() == "クリップボード：Meeting at 3") found.push_back(widget);
    return found;
  };
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_EQ(windows()[0]->size(), QSize(480, 420));
  windows()[0]->close();
  rig.kit.settle();
  EXPECT_TRUE(windows().empty());
  rig.model->showDetail(item);
  EXPECT_EQ(windows().size(), 1u);
  windows()[0]->close();
  rig.kit.settle();
}

}  // namespace qt_shelf_panel_requests_test
}  // namespace qel::app
