#include "platform/qt/screen_notifications.h"

#include <QGuiApplication>
#include <QScreen>
#include <memory>

namespace platform::qt {

void watchScreens(std::function<void()> notified) {
  auto app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  auto tell = std::make_shared<std::function<void()>>(std::move(notified));
  auto follow = [app, tell](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, app, [tell] { (*tell)(); });
  };
  for (auto* screen : QGuiApplication::screens()) follow(screen);
  QObject::connect(app, &QGuiApplication::screenAdded, app, [tell, follow](QScreen* screen) {
    follow(screen);
    (*tell)();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, app, [tell] { (*tell)(); });
}

}  // namespace platform::qt
