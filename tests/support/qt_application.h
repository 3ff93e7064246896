#pragma once

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include "app/look/qt_look.h"

namespace tavrin::test {

// The one widget application of a test program, offscreen unless the
// environment names a platform; the one already made when there is one.
// Never destroyed: at exit Qt's own globals may already be gone.
inline QApplication& widgetApplication() {
  if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return *made;
  static int argc = 1;
  static char name[] = "tavrin_widget_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto* made = new QApplication(argc, argv);
  // Drawn as the application draws.
  qel::app::useLookStyle();
  return *made;
}

// Ends the widget application, for a fixture that gave it a display of its
// own: the application's X connection must close while the fixture's server
// still runs, or Qt sees the connection break and ends the process from
// under the test. The next widgetApplication() makes a new one.
inline void endWidgetApplication() { delete QCoreApplication::instance(); }

// Gives a widget a dark window palette, for screenshots in dark mode.
inline void paintDark(QWidget& widget) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, QColor(30, 30, 32));
  palette.setColor(QPalette::Base, QColor(40, 40, 43));
  palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
  palette.setColor(QPalette::Text, QColor(235, 235, 240));
  palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 158));
  palette.setColor(QPalette::Button, QColor(60, 60, 64));
  palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
  widget.setPalette(palette);
}

}  // namespace tavrin::test
