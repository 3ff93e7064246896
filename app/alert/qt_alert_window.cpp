#include "app/alert/qt_alert_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "app/look/qt_look.h"
#include "platform/qt/shown_window.h"

namespace qel::app {

class QtAlertWindow::Box final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  std::function<bool()> escape;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      // Taken here either way: the message box would otherwise close itself
      // without an answer.
      if (escape) escape();
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  // The user's close (the title bar, the window manager) gives no answer and
  // is refused; a close the application asks for as it ends is not.
  void closeEvent(QCloseEvent* event) override {
    if (event->spontaneous()) {
      event->ignore();
      return;
    }
    event->accept();
  }
};

namespace {

QMessageBox::Icon icon(AlertContent::Style style) {
  switch (style) {
    case AlertContent::Style::warning:
      return QMessageBox::Warning;
    case AlertContent::Style::critical:
      return QMessageBox::Critical;
    case AlertContent::Style::informational:
      break;
  }
  return QMessageBox::Information;
}

// The widest a line of the box's texts is drawn: under the width past which
// the box wraps its message itself (half the screen, at most 500).
double lineWidth() {
  const auto* screen = QGuiApplication::primaryScreen();
  const int half = screen ? screen->availableGeometry().width() / 2 : 800;
  return std::min(320, half - 40);
}

// A label at least as wide as its widest line, so that it wraps none again.
void keepWhole(QLabel& label) {
  const QFontMetrics metrics(label.font());
  int widest = 0;
  for (const auto& line : label.text().split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  label.setMinimumWidth(widest + 1);
}

// The room a window's title needs beside what a window manager draws in
// its title bar (its icon and its buttons).
constexpr int titleBarButtons = 160;
int titleRoom(const QString& title) {
  QFont font = QGuiApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title) + titleBarButtons;
}

}  // namespace

std::unique_ptr<AlertWindow> QtAlertWindow::make(const AlertContent& content) {
  return std::unique_ptr<AlertWindow>(new QtAlertWindow(content));
}

QtAlertWindow::QtAlertWindow(const AlertContent& content) : box_(new Box()) {
  box_->setWindowModality(Qt::NonModal);
  // A question is titled with the application's name, as every window of
  // ours ends with it.
  box_->setWindowTitle(QGuiApplication::applicationDisplayName());
  box_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box_->setIcon(icon(content.style));
  box_->setTextFormat(Qt::PlainText);
  box_->setText(QString::fromStdString(content.message));
  box_->setInformativeText(QString::fromStdString(content.informative));
  // A name from outside is never read as markup.
  if (auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
  // The box wraps its texts anywhere once they pass its width, often leaving
  // one or two characters alone on a last line: they come broken already,
  // and the box is made wide enough for their widest line.
  const double width = lineWidth();
  if (auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    box_->setText(brokenWithoutLoneLines(box_->text(), label->font(), width));
    keepWhole(*label);
  }
  if (auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    box_->setInformativeText(brokenWithoutLoneLines(box_->informativeText(), label->font(), width));
    keepWhole(*label);
  }
  // At least as wide as its title: a short message (the about box) would
  // otherwise leave the title cut in the title bar.
  if (auto* grid = qobject_cast<QGridLayout*>(box_->layout()))
    grid->addItem(new QSpacerItem(titleRoom(box_->windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  for (size_t index = 0; index < content.buttons.size(); ++index) {
    const auto& button = content.buttons[index];
    // One role for all but a destructive button: the answers follow the
    // caller's order whatever place the style gives a role.
    auto* push = box_->addButton(QString::fromStdString(button.title),
                                 button.destructive ? QMessageBox::DestructiveRole : QMessageBox::ActionRole);
    push->setProperty("alertIndex", qulonglong(index));
    push->setAutoDefault(false);
    if (button.destructive) markDestructive(*push);
    if (button.keyless) push->setFocusPolicy(Qt::NoFocus);
  }
  // Return presses the first button that destroys nothing; an alert whose
  // only answers destroy has no default button at all.
  if (const auto index = AlertContent::defaultButton(content.buttons)) {
    for (auto* button : box_->buttons())
      if (button->property("alertIndex").toULongLong() == *index)
        box_->setDefaultButton(qobject_cast<QPushButton*>(button));
  }
  // The box itself never picks an Escape button.
  box_->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
}

QtAlertWindow::~QtAlertWindow() {
  // Later: this may run inside one of the box's own signals.
  box_->hide();
  box_->deleteLater();
}

void QtAlertWindow::present(Handlers handlers, uint64_t over) {
  box_->escape = handlers.escape;
  QObject::connect(box_, &QMessageBox::buttonClicked, box_, [pressed = handlers.pressed](QAbstractButton* button) {
    if (pressed) pressed(size_t(button->property("alertIndex").toULongLong()));
  });
  box_->adjustSize();
  const QWidget* asking = platform::qt::shownWindow(over);
  if (asking) {
    // The window manager keeps a question with the window that asked it
    // (above it, on its desktop); the box stays a window of its own, so
    // the asking window may close first.
    box_->winId();
    if (auto* handle = box_->windowHandle()) handle->setTransientParent(asking->windowHandle());
  }
  const auto* screen = asking ? asking->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const auto area = screen->availableGeometry();
    const QRect around = asking ? asking->frameGeometry() : area;
    QRect placed(QPoint(0, 0), box_->size());
    placed.moveCenter(around.center());
    // Whole on the asking window's screen, its top left first.
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    box_->move(placed.topLeft());
  }
  box_->show();
  bringToFront();
}

void QtAlertWindow::bringToFront() {
  box_->show();
  box_->raise();
  box_->activateWindow();
}

void QtAlertWindow::orderOut() { box_->hide(); }

}  // namespace qel::app
