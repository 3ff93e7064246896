#pragma once

#include <QFileSystemWatcher>
#include <QPoint>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "widget/shelf_timeline_provider.h"
#include "widget/shelf_widget_view.h"

namespace widget {

// Names the widget's instance (the window class) and its desktop entry.
inline constexpr char kKind[] = "jp.fenwit.corvane.host.widget.clipboard";
inline constexpr char kTitle[] = "クリップボード";
inline constexpr char kDescription[] =
    "Tavrin のクリップボードの新しいものを並べます。押すとこのパソコンにコピーします。";

// The running widget: its window, and the timeline it plays. It shows the
// placeholder, asks a timeline, redraws at each entry's date, and asks again
// after the last one, or, when the feed is empty, waits for the container
// folder to change. Any change there (the host renames a new feed into
// place) asks a new timeline at once.
class WidgetProgram {
 public:
  // `clock` dates the timelines' entries; the timer that plays them runs on
  // the real time.
  WidgetProgram(std::filesystem::path container, Family family, Look look, Opener opener,
                ShelfTimelineProvider::Clock clock = systemNow);

  // Draws in the desktop's appearance from now on, light or dark as its
  // palette turns, in place of the look it was made with.
  void followDesktop();
  // Shows the window with the placeholder and asks the first timeline.
  void start();
  // Asks a new timeline now.
  void reload();

  ShelfWidgetView& view() { return *view_; }
  bool timerArmed() const { return timer_.isActive(); }
  const Timeline& timeline() const { return timeline_; }

 private:
  void showEntry(size_t index);
  void armWatch();

  std::filesystem::path container_;
  ShelfTimelineProvider provider_;
  std::unique_ptr<ShelfWidgetView> view_;
  Timeline timeline_;
  size_t next_ = 0;
  QTimer timer_;
  QFileSystemWatcher watcher_;
};

// Draws the current feed in both families, the empty state, the
// placeholder and the gallery's view of an empty feed, light and dark, as
// PNG files in `folder`. False when a file cannot be written.
bool renderAll(const std::filesystem::path& container, const std::filesystem::path& folder);

}  // namespace widget
