// The clock of the clipboard window while some entry expires: a one-second
// timer that exists only while an expiry lies ahead.
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/shelf_window/shelf_panel_model.h"

namespace qel::app {

using tavrin::ShelfItem;

bool ShelfPanelModel::hasExpiring() const {
  // A fresh time: the timer's own tick has not moved `clock` yet.
  const double now = services_.clock->now();
  auto expiring = [now](const ShelfItem& item) { return item.expires && *item.expires > now; };
  if (std::any_of(items.begin(), items.end(), expiring)) return true;
  return std::any_of(remotes.begin(), remotes.end(), [&](const api::PeerShelf& remote) {
    return std::any_of(remote.items.begin(), remote.items.end(), expiring);
  });
}

void ShelfPanelModel::updateCountdown() {
  clock = services_.clock->now();
  if (!hasExpiring()) {
    countdown_.timer.cancel();
    countdown_.timer = {};
    return;
  }
  // Either scheme will do; the second is asked only when the first has no program.
  linkApp("corvane://check", [weak = weak_from_this()](std::optional<std::string> program) {
    auto self = weak.lock();
    if (!self) return;
    if (program) {
      self->appOpensLinks = true;
      self->publish();
      return;
    }
    self->linkApp("tavrin://check", [weak](std::optional<std::string> other) {
      if (auto model = weak.lock()) {
        model->appOpensLinks = other.has_value();
        model->publish();
      }
    });
  });
  if (countdown_.timer.valid() && !countdown_.timer.cancelled()) return;
  countdown_.timer = services_.main->every(countdownSeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tickClock();
  });
}

void ShelfPanelModel::tickClock() {
  clock = services_.clock->now();
  if (!hasExpiring()) {
    countdown_.timer.cancel();
    countdown_.timer = {};
  }
  if (selected) {
    const auto rows = shown();
    if (std::none_of(rows.begin(), rows.end(), [&](const ShelfRow& row) { return row.id() == *selected; }))
      selected = rows.empty() ? std::nullopt : std::optional(rows.front().id());
  }
  publish();
}

std::string ShelfPanelModel::remaining(const ShelfItem& item) const {
  // Another host's expiry may be any double: NaN and values whose seconds
  // do not fit an int are clamped before the conversion.
  const double left = std::ceil(item.expires.value_or(0) - clock);
  constexpr double most = std::numeric_limits<int>::max();
  const int seconds = !(left > 0) ? 0 : left >= most ? std::numeric_limits<int>::max() : static_cast<int>(left);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

}  // namespace qel::app
