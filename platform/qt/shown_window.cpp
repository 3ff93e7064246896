#include "platform/qt/shown_window.h"

#include <QApplication>
#include <QWidget>

namespace platform::qt {

QWidget* shownWindow(uint64_t number) {
  if (number == 0) return nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->internalWinId() == static_cast<WId>(number)) return widget;
  return nullptr;
}

}  // namespace platform::qt
