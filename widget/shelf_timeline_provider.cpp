#include "widget/shelf_timeline_provider.h"

#include <chrono>
#include <system_error>

namespace widget {

using tavrin::WidgetSnapshot;
using Row = WidgetSnapshot::Row;

namespace {

Rows feedRows(const std::filesystem::path& container) {
  auto snapshot = WidgetSnapshot::read(container);
  return snapshot ? std::move(snapshot->rows) : Rows{};
}

}  // namespace

double systemNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ShelfTimelineProvider::ShelfTimelineProvider(std::filesystem::path container, Loader loader, Clock clock)
    : container_(std::move(container)), loader_(std::move(loader)), clock_(std::move(clock)) {}

ShelfEntry ShelfTimelineProvider::placeholder() const {
  const double now = clock_();
  return {now, std::make_shared<const Rows>(sampleRows(now)), std::make_shared<const Thumbs>()};
}

ShelfEntry ShelfTimelineProvider::snapshot(bool preview) const {
  const double now = clock_();
  auto rows = feedRows(container_);
  if (preview && rows.empty()) {
    return {now, std::make_shared<const Rows>(sampleRows(now)), std::make_shared<const Thumbs>()};
  }
  auto thumbs = std::make_shared<const Thumbs>(ShelfTimelineProvider::thumbs(rows, container_, loader_));
  return {now, std::make_shared<const Rows>(std::move(rows)), std::move(thumbs)};
}

Timeline ShelfTimelineProvider::timeline() const {
  const double now = clock_();
  auto rows = feedRows(container_);
  Timeline timeline;
  if (rows.empty()) {
    timeline.entries.push_back({now, std::make_shared<const Rows>(), std::make_shared<const Thumbs>()});
    timeline.policy = Timeline::Policy::never;
    return timeline;
  }
  auto thumbs = std::make_shared<const Thumbs>(ShelfTimelineProvider::thumbs(rows, container_, loader_));
  auto shared = std::make_shared<const Rows>(std::move(rows));
  // One entry a minute through the first hour, so the minutes tick; then
  // every quarter hour up to and including a day.
  timeline.entries.reserve(153);
  for (int offset = 0; offset < 3600; offset += 60) timeline.entries.push_back({now + offset, shared, thumbs});
  for (int offset = 3600; offset <= 86400; offset += 900) timeline.entries.push_back({now + offset, shared, thumbs});
  timeline.policy = Timeline::Policy::atEnd;
  return timeline;
}

Thumbs ShelfTimelineProvider::thumbs(const Rows& rows, const std::filesystem::path& container, const Loader& loader) {
  Thumbs result;
  const auto folder = container / WidgetSnapshot::thumbFolder;
  for (const auto& row : rows) {
    if (!row.thumb) continue;
    // The writer names a thumbnail after its row; any other name (a path,
    // "..", another row's file) is not one of its thumbnails.
    const auto expected = WidgetSnapshot::thumbName(row.id);
    if (!expected || *expected != *row.thumb) continue;
    const auto file = folder / *expected;
    std::error_code error;
    // symlink_status: a link is not the writer's file and is not followed.
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) continue;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > maxThumbBytes) continue;
    if (auto picture = loader(file)) result[row.id] = std::move(picture);
  }
  return result;
}

Rows ShelfTimelineProvider::sampleRows(double now) {
  auto row = [now](const char* id, Row::Kind kind, const char* title, const char* from, const char* fromKind,
                   double age) {
    Row r;
    r.id = id;
    r.kind = kind;
    r.title = title;
    r.from = from;
    r.fromKind = fromKind;
    r.at = now - age;
    return r;
  };
  return {
      row("sample-1", Row::Kind::text, "明日の打ち合わせは 10 時から", "iPhone", "phone", 180),
      row("sample-2", Row::Kind::image, "画像 1179×2556", "iPhone", "phone", 1500),
      row("sample-3", Row::Kind::file, "見積書_2026-11.pdf", "仕事用のパソコン", "mac", 7200),
      row("sample-4", Row::Kind::text, "https://example.com/notes/2026 を見ておいてください", "仕事用のパソコン", "mac",
          18000),
      row("sample-5", Row::Kind::text, "〒100-0005 東京都千代田区丸の内", "iPhone", "phone", 93600),
      row("sample-6", Row::Kind::text, "git push origin main", "仕事用のパソコン", "mac", 259200),
      row("sample-7", Row::Kind::text, "ありがとうございました", "iPhone", "phone", 345600),
  };
}

}  // namespace widget
