#pragma once

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/xvfb.h"

namespace tavrin::test {

// A widget application whose Qt runs on a private Xvfb, for a test of real
// X11 windows. Needs a process where no Qt application was made before
// (CTest runs each test in a process of its own). The application ends
// before the server it is connected to.
struct XvfbApplication {
  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<QApplication> app;

  // Nothing when Xvfb cannot be started; `error` then says why.
  static std::unique_ptr<XvfbApplication> start(int width, int height, std::string* error) {
    auto made = std::make_unique<XvfbApplication>();
    made->xvfb = Xvfb::start(width, height, error);
    if (!made->xvfb) return nullptr;
    setenv("DISPLAY", made->xvfb->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "x11_test";
    static char* argv[] = {name, nullptr};
    made->app = std::make_unique<QApplication>(argc, argv);
    return made;
  }
  ~XvfbApplication() { app.reset(); }
};

}  // namespace tavrin::test
