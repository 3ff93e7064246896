#include "platform/qt/qt_file_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QPointer>
#include <QWidget>

#include "platform/qt/shown_window.h"

namespace platform::qt {

namespace {

QString startFolder(const std::filesystem::path& start) {
  std::error_code error;
  if (!start.empty() && std::filesystem::is_directory(start, error)) return QString::fromStdString(start.string());
  return QDir::homePath();
}

// A dialog on `parent` (window-modal) or on its own (activated); deleted
// when it closes, after `finished` read it.
QFileDialog* makeDialog(uint64_t parentWindow, const std::filesystem::path& start) {
  QWidget* parent = shownWindow(parentWindow);
  auto* dialog = new QFileDialog(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setDirectory(startFolder(start));
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
  return dialog;
}

void present(QFileDialog* dialog) {
  dialog->open();
  dialog->raise();
  dialog->activateWindow();
}

std::filesystem::path firstSelected(const QFileDialog& dialog) {
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return {};
  return std::filesystem::path(files.front().toStdString());
}

}  // namespace

void QtFileDialog::chooseFolder(const FolderRequest& request,
                                std::function<void(std::optional<std::filesystem::path>)> chosen) {
  QFileDialog* dialog = makeDialog(request.parentWindow, request.start);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setWindowTitle(QString::fromStdString(request.message));
  if (!request.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
    std::optional<std::filesystem::path> folder;
    if (result == QDialog::Accepted) {
      auto path = firstSelected(*dialog);
      std::error_code error;
      if (!path.empty() && std::filesystem::is_directory(path, error)) folder = std::move(path);
    }
    if (chosen) chosen(folder);
  });
  present(dialog);
}

void QtFileDialog::askWhereToSave(const SaveRequest& request, std::function<void(std::optional<Saved>)> chosen) {
  QFileDialog* dialog = makeDialog(request.parentWindow, request.start);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->selectFile(QString::fromStdString(request.proposedName));
  QPointer<QCheckBox> box;
  if (!request.checkBox.empty()) {
    // Qt's own dialog lays itself out on a grid: the box takes a row of its
    // own below the name and type fields.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
      box = new QCheckBox(QString::fromStdString(request.checkBox), dialog);
      grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, box, chosen = std::move(chosen)](int result) {
    std::optional<Saved> saved;
    if (result == QDialog::Accepted) {
      auto file = firstSelected(*dialog);
      std::error_code error;
      if (!file.empty() && std::filesystem::is_directory(file.parent_path(), error))
        saved = Saved{std::move(file), box && box->isChecked()};
    }
    if (chosen) chosen(std::move(saved));
  });
  present(dialog);
}

}  // namespace platform::qt
