// The file dialogs over Qt's own dialog, on the offscreen platform: what the
// person picks (or cancels) is what the caller hears, once.
#include "platform/qt/qt_file_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>

#include "tests/support/qt_application.h"
#include "tests/support/temp_home.h"

namespace platform::qt {
namespace qt_file_dialog_test {

QFileDialog* openDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

class QtFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { tavrin::test::widgetApplication(); }
  void TearDown() override {
    while (auto* dialog = openDialog()) dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  tavrin::test::TempHome dir;
  QtFileDialog dialogs;
};

TEST_F(QtFileDialogTest, ChoosingAFolderAnswersItAndCancellingAnswersNothing) {
  std::filesystem::create_directories(dir.root() / "Keep");
  std::vector<std::optional<std::filesystem::path>> answers;
  dialogs.chooseFolder({"保存先を選んでください", "選ぶ", dir.root(), 0},
                       [&](std::optional<std::filesystem::path> folder) { answers.push_back(folder); });
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QString("選ぶ"));
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.root().string());
  dialog->selectFile(QString::fromStdString((dir.root() / "Keep").string()));
  static_cast<QDialog*>(dialog)->accept();  // the Save or Choose button
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], dir.root() / "Keep");

  dialogs.chooseFolder({"", "選ぶ", dir.root() / "missing", 0},
                       [&](std::optional<std::filesystem::path> folder) { answers.push_back(folder); });
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
  dialog->reject();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], std::nullopt);
}

TEST_F(QtFileDialogTest, SavingProposesTheNameAndReportsTheCheckBox) {
  std::vector<std::optional<FileDialog::Saved>> answers;
  auto ask = [&](std::string checkBox) {
    dialogs.askWhereToSave({"報告.pdf", dir.root(), std::move(checkBox), 0},
                           [&](std::optional<FileDialog::Saved> saved) { answers.push_back(saved); });
    return openDialog();
  };
  QFileDialog* dialog = ask("次からは聞かずにここへ保存する");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QString("報告.pdf"));
  auto boxes = dialog->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), QString("次からは聞かずにここへ保存する"));
  boxes[0]->setChecked(true);
  static_cast<QDialog*>(dialog)->accept();  // the Save or Choose button
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->file, dir.root() / "報告.pdf");
  EXPECT_TRUE(answers[0]->checked);

  dialog = ask("");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->findChildren<QCheckBox*>().isEmpty());
  dialog->reject();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], std::nullopt);
}

}  // namespace qt_file_dialog_test
}  // namespace platform::qt
