#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>

namespace tavrin::test {

// The one application object of a test program that needs Qt's loop but no
// screen (queues, D-Bus). Made at the first call, never destroyed.
inline QCoreApplication& coreApplication() {
  static int argc = 1;
  static char name[] = "tavrin_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs Qt's loop until `done` holds or `seconds` pass; a test waits on its
// condition this way instead of sleeping.
inline bool spinUntil(const std::function<bool()>& done, double seconds = 10.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Lets Qt's loop run for `seconds`.
inline void spinFor(double seconds) {
  spinUntil([] { return false; }, seconds);
}

}  // namespace tavrin::test
