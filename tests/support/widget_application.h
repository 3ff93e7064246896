#pragma once

#include <QApplication>

namespace tavrin::test {

// The one widget application of a test program: offscreen unless the
// environment names a platform; made at the first call (or the one another
// test made first) and never destroyed, since at exit Qt's own globals may
// already be gone.
inline QApplication& widgetApplication() {
  if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
  static int argc = 1;
  static char name[] = "tavrin_widget_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace tavrin::test
