#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_view/shelf_rows.h"
#include "core/clock.h"
#include "core/picture_codec.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/widget_snapshot.h"
#include "platform/widget_center.h"

namespace qel::app {

// Keeps the desktop widget's feed in step with the shelf: after launch and
// after every shelf change it writes the newest items, with small
// thumbnails of the pictures among them, into the container folder
// (WidgetSnapshot) and asks the widgets to reload.
//
// One object per run. write() only posts onto the writer's own serial
// queue, where the state lives and all file work runs; this machine's rows
// and their thumbnails are read from the shared shelf rows on the main
// queue, and the work returns to the writer's queue holding the writer
// weakly. Writes start at most once every `spacing` seconds: the first
// change after a quiet spell is written at once, later ones are gathered
// into one write that reads the rows as they are when it runs.
class WidgetFeed : public std::enable_shared_from_this<WidgetFeed> {
 public:
  static constexpr const char* queueLabel = "jp.fenwit.corvane.host.widget-feed";
  // Seconds between the starts of two writes.
  static constexpr double spacing = 2;
  // Thumbnails: the longest side in pixels and the JPEG quality.
  static constexpr int64_t thumbSide = 128;
  static constexpr double thumbQuality = 0.8;
  // Longest title, in user-perceived characters.
  static constexpr size_t maxTitleLength = 120;

  struct Setup {
    // The writer's own serial queue (queueLabel).
    tavrin::QueuePtr queue;
    // Where the rows are read.
    tavrin::QueuePtr main;
    tavrin::ClockPtr clock;
    // The shared shelf rows: this machine's, and their thumbnails.
    std::shared_ptr<ShelfRows> rows;
    // Shrinks the rows' thumbnails for the widget.
    std::shared_ptr<tavrin::PictureCodec> codec;
    std::shared_ptr<platform::WidgetCenter> widgets;
    // The folder shared with the widget; none: there is nowhere to write.
    // It is made this user's own (0700); another user's, or a link, is not
    // written into.
    std::optional<std::filesystem::path> container;
  };

  static std::shared_ptr<WidgetFeed> make(Setup setup);

  // Schedules a write of the feed. Any thread; returns at once.
  void write();

  // A shelf item's row title: "パスワード" for a secret; a text's first line
  // that is not blank, trimmed, else "（空白）"; "画像" with its pixel size
  // when known; a file's name, else its preview. Texts and names are cut to
  // maxTitleLength.
  static std::string title(const tavrin::ShelfItem& item);

 private:
  explicit WidgetFeed(Setup setup) : setup_(std::move(setup)) {}

  // One write, in steps: on the writer's queue, then the rows on the main
  // queue, the missing thumbnails' sources asked of the rows there too, and
  // the files back on the writer's queue once every ask has ended.
  struct Pass;
  struct Sources;
  void schedule();
  void begin();
  void writeNow();
  void gotRows(std::shared_ptr<Pass> pass, std::vector<ShelfRow> rows);
  void gotThumbnails(std::shared_ptr<Pass> pass, std::map<std::string, std::optional<tavrin::Bytes>> sources);
  void finish(Pass& pass);
  void done();
  std::optional<std::string> makeThumbnail(const Pass& pass, const std::string& name,
                                           const std::optional<tavrin::Bytes>& source);

  Setup setup_;
  // Writer's queue only.
  bool scheduled_ = false;
  // A write is between its steps; one that falls due meanwhile follows it.
  bool writing_ = false;
  bool again_ = false;
  // When the last write started (the clock's uptime); none before the first.
  std::optional<double> lastWrite_;
  // The document written last in this run.
  std::optional<std::string> lastJSON_;
  // Why the thumbnail folder was last found unusable; empty while it is fine.
  std::string folderProblem_;
  // Why the container was last found unusable; empty while it is fine.
  std::string containerProblem_;
};

}  // namespace qel::app
