#include "platform/qt/qt_tray_icon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/log.h"

namespace platform::qt {

namespace {
// The slot of a tray that has not told its size yet.
constexpr int usualSide = 22;
}  // namespace

QtTrayIcon::QtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) tavrin::Log::info("tray: no system tray yet");
  // A transparent picture until the first one is drawn: Qt shows no icon
  // without one.
  QPixmap empty(usualSide, usualSide);
  empty.fill(Qt::transparent);
  icon_->setIcon(QIcon(empty));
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

void QtTrayIcon::setMenu(QMenu* menu) { icon_->setContextMenu(menu); }

}  // namespace platform::qt
