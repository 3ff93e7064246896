#pragma once

#include <memory>

#include "app/feed/widget_feed.h"
#include "hostkit/api/host_events.h"

namespace qel::app {

// Joins the widget feed to the kit: every shelf change asks for a write.
// Added to the kit's listeners by the app root, which also holds it.
class FeedController final : public HostEvents {
 public:
  explicit FeedController(std::weak_ptr<WidgetFeed> feed) : feed_(std::move(feed)) {}

  // The launch's first write.
  void start() { shelfChanged(); }
  void shelfChanged() override {
    if (auto feed = feed_.lock()) feed->write();
  }

 private:
  std::weak_ptr<WidgetFeed> feed_;
};

}  // namespace qel::app
