#include "platform/qt/qt_screen_changes.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace platform::qt {

namespace {

class QtWatch final : public ScreenChanges::Watch {
 public:
  explicit QtWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    auto* app = qGuiApp;
    if (!app) return;
    for (auto* screen : QGuiApplication::screens()) follow(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
      follow(screen);
      changed_();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, &context_, [this] { changed_(); });
  }

 private:
  void follow(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_, [this] { changed_(); });
  }
  std::function<void()> changed_;
  // Every connection ends with it.
  QObject context_;
};

}  // namespace

std::unique_ptr<ScreenChanges::Watch> QtScreenChanges::watch(std::function<void()> changed) {
  return std::make_unique<QtWatch>(std::move(changed));
}

}  // namespace platform::qt
