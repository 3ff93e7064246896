#include "platform/qt/qt_tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include "core/log.h"
#include "platform/qt/qt_dragged_items.h"

namespace platform::qt {

namespace {
// The slot of a tray that has not told its size yet.
constexpr int usualSide = 22;
}  // namespace

namespace {
bool isIconWindow(const QObject* object) {
  return object->isWidgetType() && qstrcmp(object->metaObject()->className(), "QSystemTrayIconSys") == 0;
}
}  // namespace

// Drags over the icon's own window, handed to the host's callbacks. It
// watches the whole application, because Qt makes that window anew when
// the tray changes (and at times makes a second one as the tray answers):
// each such window takes drags once it shows.
class QtTrayIcon::DropFilter final : public QObject {
 public:
  explicit DropFilter(Drops drops) : drops_(std::move(drops)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        if (isIconWindow(watched)) static_cast<QWidget*>(watched)->setAcceptDrops(true);
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        if (!isIconWindow(watched)) return false;
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!carriesFilesOrPicture(drag->mimeData())) {
          drag->ignore();
          return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        // Only entering tells the host; moving over the icon does not.
        if (event->type() == QEvent::DragEnter && drops_.arrived) drops_.arrived();
        return true;
      }
      case QEvent::Drop: {
        if (!isIconWindow(watched)) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const bool taken = carriesFilesOrPicture(drop->mimeData()) && drops_.dropped &&
                           drops_.dropped(draggedItems(*drop->mimeData()));
        if (taken) {
          drop->setDropAction(Qt::CopyAction);
          drop->accept();
        } else {
          drop->ignore();
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  Drops drops_;
};

QtTrayIcon::QtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) tavrin::Log::info("tray: no system tray yet");
  // A transparent picture until the first one is drawn: Qt shows no icon
  // without one.
  QPixmap empty(usualSide, usualSide);
  empty.fill(Qt::transparent);
  icon_->setIcon(QIcon(empty));
  // Qt opens the menu at the secondary click only; the primary click is
  // the one a Linux tray's users give.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) popUpMenu();
                   });
  icon_->show();
}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

int QtTrayIcon::side() const {
  const auto area = icon_->geometry();
  const int side = std::min(area.width(), area.height());
  return side > 0 ? side : usualSide;
}

void QtTrayIcon::setPicture(const TrayPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    return;
  const QImage image(picture.rgba.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888);
  // The copy owns its pixels: the picture's bytes go with the call.
  icon_->setIcon(QIcon(QPixmap::fromImage(image.copy())));
  describeIconWindows();
}

void QtTrayIcon::setAccessibleDescription(const std::string& text) {
  accessible_ = QString::fromStdString(text);
  describeIconWindows();
}

void QtTrayIcon::describeIconWindows() const {
  // Qt may make the icon's window anew as the tray changes: each drawing
  // names the ones there now.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!isIconWindow(widget)) continue;
    widget->setAccessibleName(accessible_);
    widget->setAccessibleDescription(accessible_);
  }
}

void QtTrayIcon::setToolTip(const std::string& text) {
  // Qt reads a tooltip as markup when it looks like some: escape it so
  // outside texts show as they are.
  icon_->setToolTip(QString::fromStdString(text).toHtmlEscaped());
}

std::optional<tavrin::Rect> QtTrayIcon::geometry() const {
  const auto area = icon_->geometry();
  if (area.isEmpty()) return std::nullopt;
  return tavrin::Rect{static_cast<double>(area.x()), static_cast<double>(area.y()), static_cast<double>(area.width()),
                      static_cast<double>(area.height())};
}

bool QtTrayIcon::acceptDrops(Drops drops) {
  // Where a tray embeds the icon, Qt draws it in a small top-level widget
  // of ours; where the desktop draws it (StatusNotifier) there is none, and
  // no drop is offered.
  // A tray that starts after us (or anew) embeds a window made then, which
  // the filter sees showing.
  dropFilter_ = std::make_unique<DropFilter>(std::move(drops));
  qApp->installEventFilter(dropFilter_.get());
  bool own = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!isIconWindow(widget)) continue;
    widget->setAcceptDrops(true);
    own = true;
  }
  if (!own) tavrin::Log::info("tray: no tray embeds the icon now, so it takes no drops");
  return own;
}

void QtTrayIcon::setMenu(QMenu* menu) {
  menu_ = menu;
  icon_->setContextMenu(menu);
}

void QtTrayIcon::popUpMenu() {
  if (!menu_ || menu_->isVisible()) return;
  menu_->popup(QCursor::pos());
}

}  // namespace platform::qt
