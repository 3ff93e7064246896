#include "app/feed/widget_feed.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "app/shelf_view/shelf_row_texts.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/private_folder.h"

namespace qel::app {

namespace {

using tavrin::ShelfItem;
using tavrin::WidgetSnapshot;

// Feed files hold what the user copied: this user's alone.
constexpr unsigned fileMode = 0600;
constexpr unsigned folderMode = 0700;

WidgetSnapshot::Row::Kind rowKind(ShelfItem::Kind kind) {
  switch (kind) {
    case ShelfItem::Kind::text:
      return WidgetSnapshot::Row::Kind::text;
    case ShelfItem::Kind::image:
      return WidgetSnapshot::Row::Kind::image;
    case ShelfItem::Kind::file:
      return WidgetSnapshot::Row::Kind::file;
  }
  return WidgetSnapshot::Row::Kind::text;
}

}  // namespace

// What one write carries from step to step.
struct WidgetFeed::Pass {
  std::shared_ptr<platform::PrivateFolder> container;
  // None: the thumbnail folder could not be used, and rows go without.
  std::shared_ptr<platform::PrivateFolder> thumbs;
  std::vector<WidgetSnapshot::Row> rows;
  // Rows (by index) of pictures whose thumbnail file has to be made, with its name.
  std::map<size_t, std::string> wanted;
  bool thumbsChanged = false;
};

std::shared_ptr<WidgetFeed> WidgetFeed::make(Setup setup) {
  return std::shared_ptr<WidgetFeed>(new WidgetFeed(std::move(setup)));
}

void WidgetFeed::write() {
  // Only a post: the caller may be reading the shelf for this very writer.
  setup_.queue->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->schedule();
  });
}

void WidgetFeed::schedule() {
  // The write already waiting will read the shelf as it is when it runs.
  if (scheduled_) return;
  scheduled_ = true;
  const double wait = lastWrite_ ? std::max(0.0, spacing - (setup_.clock->uptime() - *lastWrite_)) : 0.0;
  setup_.queue->postAfter(wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->begin();
  });
}

void WidgetFeed::begin() {
  scheduled_ = false;
  if (writing_) {
    again_ = true;
    return;
  }
  writeNow();
}

void WidgetFeed::writeNow() {
  lastWrite_ = setup_.clock->uptime();
  if (!setup_.container) {
    tavrin::Log::info("widget feed: no App Group container");
    return;
  }
  // The feed holds what the user copied: a container another user made (or
  // opened to everyone) would hand it to them, or let them change it.
  auto container = platform::PrivateFolder::open(*setup_.container, folderMode);
  if (auto* error = std::get_if<std::string>(&container)) {
    if (containerProblem_ != *error) tavrin::Log::info("widget feed: App Group container not used: " + *error);
    containerProblem_ = *error;
    return;
  }
  if (!containerProblem_.empty()) tavrin::Log::info("widget feed: App Group container usable again");
  containerProblem_.clear();
  writing_ = true;
  auto pass = std::make_shared<Pass>();
  pass->container = std::get<std::shared_ptr<platform::PrivateFolder>>(std::move(container));
  // Opened afresh for each write, without following a link: the widget
  // reads it by name, and a link put there is left alone with its target.
  const auto thumbs = pass->container->path() / std::string(WidgetSnapshot::thumbFolder);
  auto opened = platform::PrivateFolder::open(thumbs, folderMode);
  if (auto* error = std::get_if<std::string>(&opened)) {
    // Told once per reason, not at every write.
    if (folderProblem_ != *error) tavrin::Log::info("widget feed: thumbnail folder not used: " + *error);
    folderProblem_ = *error;
  } else {
    if (!folderProblem_.empty()) tavrin::Log::info("widget feed: thumbnail folder usable again");
    folderProblem_.clear();
    pass->thumbs = std::get<std::shared_ptr<platform::PrivateFolder>>(std::move(opened));
  }
  setup_.main->post([weak = weak_from_this(), rows = setup_.rows, queue = setup_.queue, pass] {
    // This machine's rows that have not expired, in the shelf's order.
    auto own = rows->ownRows(false);
    queue->post([weak, pass, own = std::move(own)]() mutable {
      if (auto self = weak.lock()) self->gotRows(pass, std::move(own));
    });
  });
}

// The thumbnails' sources as their asks end; once the last has ended the
// write goes on on the writer's queue with what came. The writer holds the
// rows, which end every ask of this machine's rows while they live.
struct WidgetFeed::Sources {
  std::weak_ptr<WidgetFeed> feed;
  tavrin::QueuePtr queue;
  std::shared_ptr<Pass> pass;
  size_t waiting = 0;
  std::map<std::string, std::optional<tavrin::Bytes>> found;

  void ended() {
    if (--waiting > 0) return;
    queue->post([feed = feed, pass = pass, found = std::move(found)]() mutable {
      if (auto self = feed.lock()) self->gotThumbnails(pass, std::move(found));
    });
  }
};

void WidgetFeed::gotRows(std::shared_ptr<Pass> pass, std::vector<ShelfRow> rows) {
  std::vector<ShelfRow> asks;
  for (const auto& shelfRow : rows) {
    const auto& item = shelfRow.item;
    if (item.connection) continue;
    if (pass->rows.size() == WidgetSnapshot::maxRows) break;
    WidgetSnapshot::Row row{item.id, rowKind(item.kind), title(item), item.from, item.fromKind,
                            item.at, item.pinned,        std::nullopt};
    if (item.kind == ShelfItem::Kind::image && pass->thumbs) {
      if (auto name = WidgetSnapshot::thumbName(item.id)) {
        // A thumbnail is made once per item and reused while its file is there.
        if (pass->thumbs->hasFile(*name)) {
          row.thumb = *name;
        } else {
          pass->wanted.emplace(pass->rows.size(), *name);
          asks.push_back(shelfRow);
        }
      }
    }
    pass->rows.push_back(std::move(row));
  }
  if (pass->wanted.empty()) {
    finish(*pass);
    return;
  }
  // The rows read this machine's thumbnails off the main queue, once per
  // row; the writer waits for its asks to end.
  auto sources = std::make_shared<Sources>(Sources{weak_from_this(), setup_.queue, pass, asks.size(), {}});
  setup_.main->post([sources, rows = setup_.rows, asks = std::move(asks)] {
    for (const auto& row : asks)
      rows->wantThumb(row, [sources, weak = std::weak_ptr<ShelfRows>(rows), key = row.id(), id = row.item.id] {
        if (auto held = weak.lock()) {
          const auto& thumbs = held->thumbs();
          if (const auto found = thumbs.find(key); found != thumbs.end()) sources->found[id] = found->second;
        }
        sources->ended();
      });
  });
}

void WidgetFeed::gotThumbnails(std::shared_ptr<Pass> pass,
                               std::map<std::string, std::optional<tavrin::Bytes>> sources) {
  for (const auto& [index, name] : pass->wanted) {
    auto& row = pass->rows[index];
    const auto source = sources.find(row.id);
    row.thumb = makeThumbnail(*pass, name, source == sources.end() ? std::nullopt : source->second);
    if (row.thumb) pass->thumbsChanged = true;
  }
  finish(*pass);
}

std::optional<std::string> WidgetFeed::makeThumbnail(const Pass& pass, const std::string& name,
                                                     const std::optional<tavrin::Bytes>& source) {
  if (!source || !setup_.codec || !pass.thumbs) return std::nullopt;
  const auto small = setup_.codec->jpeg(*source, thumbSide, thumbQuality);
  if (!small) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(small->data()), small->size());
  if (!pass.thumbs->writeFile(name, bytes, fileMode).empty()) return std::nullopt;
  return name;
}

void WidgetFeed::finish(Pass& pass) {
  // Every other file in the thumbnail folder is stale: an item that left
  // the feed, or what an earlier run left behind.
  std::set<std::string> kept;
  for (const auto& row : pass.rows)
    if (row.thumb) kept.insert(*row.thumb);
  if (pass.thumbs && pass.thumbs->removeFiles([&kept](const std::string& name) { return !kept.contains(name); }) > 0)
    pass.thumbsChanged = true;

  const auto json = WidgetSnapshot{std::move(pass.rows)}.encode();
  if (json && (*json != lastJSON_ || pass.thumbsChanged)) {
    const auto failure = pass.container->writeFile(std::string(WidgetSnapshot::fileName), *json, fileMode);
    if (failure.empty()) {
      lastJSON_ = *json;
      setup_.widgets->reloadAllTimelines();
    } else {
      tavrin::Log::info("widget feed: " + failure);
    }
  }
  done();
}

void WidgetFeed::done() {
  writing_ = false;
  if (again_) {
    again_ = false;
    writeNow();
  }
}

std::string WidgetFeed::title(const ShelfItem& item) {
  // The clipboard window's title, without naming a connection link's Mac,
  // cut to the widget's length.
  auto plain = item;
  plain.connection.reset();
  return tavrin::text::graphemePrefix(ShelfRowTexts::title(plain), maxTitleLength);
}

}  // namespace qel::app
