#pragma once

#include <QApplication>

namespace qel::app::testing {

// The one widget application of a test program, offscreen unless the test
// is given a platform; made at the first call, never destroyed (at exit Qt's
// own globals may already be gone). Any QApplication already made is reused.
inline QApplication& offscreenWidgets() {
  if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return *made;
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace qel::app::testing
