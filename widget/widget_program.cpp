#include "widget/widget_program.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "widget/copy_link_check.h"
#include "widget/picture_loader.h"

namespace widget {

namespace {

// The widget's window: frameless, below the other windows, off the taskbar,
// never focused (so after a click the application the user was in stays in
// front), and moved by dragging its background.
class WidgetWindow : public ShelfWidgetView {
 public:
  using ShelfWidgetView::ShelfWidgetView;
  // Follows the desktop's light or dark palette as it changes.
  bool followsDesktop = false;

  void followDesktop() { setLook(Look::of(Look::appearanceOf(QApplication::palette()))); }

 protected:
  // The desktop's theme hands the toolkit its new palette when the desktop
  // turns light or dark (its settings portal says so), as it does for the
  // host's windows; the toolkit tells each window.
  bool event(QEvent* event) override {
    const bool handled = ShelfWidgetView::event(event);
    if (followsDesktop && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
      followDesktop();
    return handled;
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // The window manager moves it where there is one.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    grab_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    dragging_ = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragging_) move(event->globalPosition().toPoint() - grab_);
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

 private:
  QPoint grab_;
  bool dragging_ = false;
};

}  // namespace

WidgetProgram::WidgetProgram(std::filesystem::path container, Family family, Look look, Opener opener,
                             ShelfTimelineProvider::Clock clock)
    : container_(std::move(container)),
      provider_(container_, loadPicture, std::move(clock)),
      view_(std::make_unique<WidgetWindow>(family, std::move(look), std::move(opener))) {
  view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                        Qt::WindowDoesNotAcceptFocus);
  view_->setAttribute(Qt::WA_ShowWithoutActivating);
  view_->setWindowTitle(QString::fromUtf8(kTitle));
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::CoarseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (next_ < timeline_.entries.size()) {
      showEntry(next_);
    } else {
      reload();
    }
  });
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this] {
    armWatch();
    reload();
  });
}

void WidgetProgram::followDesktop() {
  auto& window = static_cast<WidgetWindow&>(*view_);
  window.followsDesktop = true;
  window.followDesktop();
}

void WidgetProgram::start() {
  view_->setEntry(provider_.placeholder());
  view_->show();
  armWatch();
  QTimer::singleShot(0, view_.get(), [this] { reload(); });
}

void WidgetProgram::reload() {
  timeline_ = provider_.timeline();
  showEntry(0);
}

void WidgetProgram::showEntry(size_t index) {
  timer_.stop();
  view_->setEntry(timeline_.entries[index]);
  next_ = index + 1;
  double due;
  if (next_ < timeline_.entries.size()) {
    due = timeline_.entries[next_].date;
  } else if (timeline_.policy == Timeline::Policy::atEnd) {
    // Past the last entry: ask again as soon as it has been shown.
    due = timeline_.entries[index].date;
  } else {
    return;  // never: only a change of the feed brings a new timeline
  }
  const double wait = std::clamp(std::ceil((due - systemNow()) * 1000), 0.0, 86'400'000.0 + 1000);
  timer_.start(static_cast<int>(wait));
}

void WidgetProgram::armWatch() {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  // The container itself, or while it is missing, the nearest folder above
  // it, so its creation is seen and the watch moves down.
  std::filesystem::path folder = container_;
  std::error_code error;
  while (!std::filesystem::is_directory(folder, error) && folder.has_parent_path() && folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  watcher_.addPath(QString::fromStdString(folder.string()));
}

bool renderAll(const std::filesystem::path& container, const std::filesystem::path& folder) {
  ShelfTimelineProvider provider(container, loadPicture, systemNow);
  const ShelfEntry empty{systemNow(), std::make_shared<const Rows>(), std::make_shared<const Thumbs>()};
  ShelfTimelineProvider emptyFeed(container / "no-feed-here", loadPicture, systemNow);
  struct Picture {
    const char* name;
    Family family;
    ShelfEntry entry;
    // Told over the rows, as a click that could not copy tells it.
    std::string notice = {};
  };
  const std::vector<Picture> pictures = {
      {"medium", Family::medium, provider.snapshot(false)},
      {"large", Family::large, provider.snapshot(false)},
      {"empty", Family::medium, empty},
      {"placeholder", Family::medium, provider.placeholder()},
      {"gallery", Family::large, emptyFeed.snapshot(true)},
      {"notice", Family::medium, provider.snapshot(false), *copyBlockedReason(false, std::nullopt)},
      {"notice-large", Family::large, provider.snapshot(false), *copyBlockedReason(false, std::nullopt)},
  };
  std::filesystem::create_directories(folder);
  bool written = true;
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    for (const auto& picture : pictures) {
      ShelfWidgetView view(picture.family, Look::of(appearance), nullptr);
      view.setAttribute(Qt::WA_DontShowOnScreen);
      view.setEntry(picture.entry);
      view.show();
      if (!picture.notice.empty()) view.tell(QString::fromStdString(picture.notice));
      const auto file = folder / (std::string("widget-") + picture.name +
                                  (appearance == Appearance::light ? "-light" : "-dark") + ".png");
      written = view.grab().save(QString::fromStdString(file.string()), "PNG") && written;
    }
  }
  return written;
}

}  // namespace widget
