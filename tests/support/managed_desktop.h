#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <memory>
#include <string>

#include "app/look/qt_look.h"
#include "tests/support/openbox.h"
#include "tests/support/xvfb_application.h"

namespace tavrin::test {

// The application's real windows on a private Xvfb managed by Openbox, the
// window manager the desktop's users meet, drawn as the application draws
// them (its style and window icon). Needs a process where no Qt
// application was made before (CTest runs each test in a process of its
// own). Windows deleted late go while the application lives; the window
// manager ends before the application, and the application before the
// server.
struct ManagedDesktop {
  std::unique_ptr<XvfbApplication> x11;
  std::unique_ptr<Openbox> openbox;

  // Nothing when the server or the window manager cannot be started;
  // `error` then says why.
  static std::unique_ptr<ManagedDesktop> start(int width, int height, std::string* error) {
    auto made = std::make_unique<ManagedDesktop>();
    made->x11 = XvfbApplication::start(width, height, error);
    if (!made->x11) return nullptr;
    qel::app::useLookStyle();
    made->openbox = Openbox::start(made->display(), 1, error);
    if (!made->openbox) return nullptr;
    return made;
  }
  const std::string& display() const { return x11->xvfb->display(); }
  ~ManagedDesktop() {
    if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openbox.reset();
    x11.reset();
  }
};

}  // namespace tavrin::test
