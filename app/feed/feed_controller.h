#pragma once

#include <memory>

#include "app/feed/widget_feed.h"
#include "app/shelf_view/shelf_rows.h"

namespace qel::app {

// Joins the widget feed to the shared shelf rows: every time they are read
// again it asks for a write. Made on the main queue, or while the app is
// being made.
class FeedController final {
 public:
  FeedController(const std::shared_ptr<ShelfRows>& rows, std::weak_ptr<WidgetFeed> feed)
      : feed_(std::move(feed)), listening_(rows->listen([feed = feed_](const ShelfRows::Change& change) {
          // Only a read changes what the feed shows: the clock ticks for
          // connection links, which it leaves out, and the thumbnails it
          // needs it waits for itself.
          if (change.kind != ShelfRows::Change::Kind::rows) return;
          if (auto held = feed.lock()) held->write();
        })) {}

  // The launch's first write.
  void start() {
    if (auto feed = feed_.lock()) feed->write();
  }

 private:
  std::weak_ptr<WidgetFeed> feed_;
  std::shared_ptr<ShelfRows::Listener> listening_;
};

}  // namespace qel::app
