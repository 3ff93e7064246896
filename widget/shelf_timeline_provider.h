#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/widget_snapshot.h"

namespace widget {

// A decoded thumbnail. The provider only carries it from the loader to the
// views; what it holds is the loader's business (a QImage in the program).
class Picture {
 public:
  virtual ~Picture() = default;
};

using Rows = std::vector<tavrin::WidgetSnapshot::Row>;
// Pictures by row identifier.
using Thumbs = std::map<std::string, std::shared_ptr<const Picture>>;

// One entry of the widget's timeline. The entries of a timeline differ only
// in their date, which the views also take as the current time for the age
// under each row; they share one row list and one picture map.
struct ShelfEntry {
  // Seconds since 1970.
  double date = 0;
  std::shared_ptr<const Rows> rows = std::make_shared<const Rows>();
  std::shared_ptr<const Thumbs> thumbs = std::make_shared<const Thumbs>();
};

struct Timeline {
  // After the last entry, ask for a new timeline (atEnd), or wait for the
  // feed to change (never).
  enum class Policy { atEnd, never };
  std::vector<ShelfEntry> entries;
  Policy policy = Policy::never;
};

// Answers the widget's three requests from the feed in the container folder.
// It keeps nothing between requests: each reads the feed and the thumbnails
// again.
class ShelfTimelineProvider {
 public:
  // Decodes one picture file; nothing when it is not a picture it takes.
  using Loader = std::function<std::shared_ptr<const Picture>(const std::filesystem::path&)>;
  // Seconds since 1970.
  using Clock = std::function<double()>;

  ShelfTimelineProvider(std::filesystem::path container, Loader loader, Clock clock);

  // What the widget shows before it has anything: the samples, dated now,
  // whatever the feed holds.
  ShelfEntry placeholder() const;
  // One entry dated now with the feed's rows; a preview (the gallery) of an
  // empty feed shows the samples instead.
  ShelfEntry snapshot(bool preview) const;
  // With rows: 153 entries over 24 hours, then ask again. Without: one
  // empty entry that waits for the feed to change.
  Timeline timeline() const;

  // The pictures of the rows' thumbnails, by row identifier; a later row
  // with the same identifier wins. A thumbnail name is taken only when it is
  // the one the writer gives the row's identifier, and the file only when it
  // is a regular file of at most maxThumbBytes, so a feed cannot point the
  // widget at other files.
  static Thumbs thumbs(const Rows& rows, const std::filesystem::path& container, const Loader& loader);
  // The seven sample rows, aged relative to `now`.
  static Rows sampleRows(double now);

  static constexpr uintmax_t maxThumbBytes = 1024 * 1024;

 private:
  std::filesystem::path container_;
  Loader loader_;
  Clock clock_;
};

// The current time in seconds since 1970.
double systemNow();

}  // namespace widget
