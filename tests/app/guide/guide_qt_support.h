#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/look/palette.h"
#include "app/look/qt_look.h"

namespace qel::app::testing {

// The program's one widget application, offscreen unless a platform is set.
inline QApplication& guideApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "guide_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own globals may already be gone.
  static auto* app = [] {
    auto* made = new QApplication(argc, argv);
    qel::app::useLookStyle();
    return made;
  }();
  return *app;
}

// The widget drawn at its size on `ground`.
inline QImage drawn(QWidget& widget, QColor ground = Qt::transparent) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(ground);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

inline bool near(QColor got, Colour want, int tolerance = 3) {
  return std::abs(got.red() - want.red) <= tolerance && std::abs(got.green() - want.green) <= tolerance &&
         std::abs(got.blue() - want.blue) <= tolerance && got.alpha() == 255;
}

// How many pixels of the rectangle are (near) the colour.
inline int count(const QImage& image, Colour colour, QRect within = {}, int tolerance = 3) {
  if (within.isNull()) within = image.rect();
  int found = 0;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (near(image.pixelColor(x, y), colour, tolerance)) ++found;
  return found;
}

// The folder tools/screenshots names, if any.
inline std::optional<std::filesystem::path> screenshotFolder() {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  if (!folder) return std::nullopt;
  return std::filesystem::path(folder);
}

}  // namespace qel::app::testing
