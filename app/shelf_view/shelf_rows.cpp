#include "app/shelf_view/shelf_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "core/localized.h"
#include "core/queue_check.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

namespace {

constexpr std::string_view fetchFailedText = "受け取れませんでした";
constexpr std::string_view copyFailedText = "コピーできませんでした";

}  // namespace

// Follows the kit's shelf and other hosts: a change reloads the rows on the
// main queue, holding them weakly.
class ShelfRows::Events final : public HostEvents {
 public:
  Events(std::weak_ptr<ShelfRows> rows, tavrin::QueuePtr main) : rows_(std::move(rows)), main_(std::move(main)) {}
  void shelfChanged() override { later(); }
  void peersChanged() override { later(); }
  void peersLive(const std::set<std::string>&) override { later(); }

 private:
  void later() {
    main_->post([rows = rows_] {
      if (auto held = rows.lock()) held->reload();
    });
  }
  std::weak_ptr<ShelfRows> rows_;
  tavrin::QueuePtr main_;
};

ShelfRows::ShelfRows(Services services) : services_(std::move(services)) {}

std::shared_ptr<ShelfRows> ShelfRows::make(Services services) {
  auto rows = std::shared_ptr<ShelfRows>(new ShelfRows(std::move(services)));
  rows->clock_ = rows->services_.clock->now();
  rows->events_ = std::make_shared<Events>(rows, rows->services_.main);
  // Made while the app is being made, before its main queue runs: read at
  // once.
  rows->read();
  return rows;
}

std::shared_ptr<ShelfRows::Listener> ShelfRows::listen(Listener listener) {
  return listeners_.listen(std::move(listener));
}

std::shared_ptr<HostEvents> ShelfRows::events() { return events_; }

void ShelfRows::tell(Change::Kind kind) { listeners_.tell(Change{kind, {}}); }

// --- Reading -----------------------------------------------------------------

void ShelfRows::reload() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  read();
}

void ShelfRows::read() {
  items_ = services_.shelf->rows();
  const auto before = std::move(remotes_);
  remotes_ = services_.peers ? services_.peers->rows() : std::vector<api::PeerShelf>{};

  const auto kept = present();
  std::erase_if(thumbs_, [&](const auto& entry) { return !kept.contains(entry.first); });
  std::erase_if(asked_, [&](const auto& id) { return !kept.contains(id); });

  updateCountdown();

  // A host that came back live gets its thumbnails asked for again.
  for (const auto& remote : remotes_) {
    if (!remote.live) continue;
    const auto old = std::find_if(before.begin(), before.end(), [&](const auto& was) { return was.id == remote.id; });
    if (old != before.end() && old->live) continue;
    const auto prefix = remote.id + "/";
    std::erase_if(asked_, [&](const auto& id) { return id.starts_with(prefix); });
  }
  tell(Change::Kind::rows);
}

const std::vector<ShelfItem>& ShelfRows::items() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return items_;
}

const std::vector<api::PeerShelf>& ShelfRows::remotes() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return remotes_;
}

std::set<std::string> ShelfRows::present() const {
  // The rows there are now, and every entry the other hosts list, shown or
  // not.
  std::set<std::string> present;
  for (const auto& row : merged()) present.insert(row.id());
  for (const auto& remote : remotes_)
    for (const auto& item : remote.items) present.insert(remote.id + "/" + item.id);
  return present;
}

bool ShelfRows::unexpired(const ShelfItem& item) const { return !item.expires || *item.expires > clock_; }

std::vector<ShelfRow> ShelfRows::ownRows(bool macOnly) const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return own(macOnly);
}

std::vector<ShelfRow> ShelfRows::own(bool macOnly) const {
  std::vector<ShelfRow> own;
  for (const auto& item : items_)
    if (unexpired(item) && (!macOnly || item.fromKind == "mac")) own.push_back({item, std::nullopt, true});
  return own;
}

std::vector<ShelfRow> ShelfRows::peerRows(const api::PeerShelf& remote) const {
  std::vector<ShelfRow> rows;
  for (const auto& item : remote.items)
    if (unexpired(item)) rows.push_back({item, remote.id, remote.live});
  return rows;
}

std::vector<ShelfRow> ShelfRows::rows() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return merged();
}

std::vector<ShelfRow> ShelfRows::merged() const {
  auto merged = own(false);
  // A content is listed once: this machine's row first, else the first
  // host's in the list's order.
  std::unordered_set<std::string> prints;
  for (const auto& row : merged) prints.insert(row.item.print);
  for (const auto& remote : remotes_)
    for (auto& row : peerRows(remote))
      if (prints.insert(row.item.print).second) merged.push_back(std::move(row));
  return ordered(std::move(merged));
}

std::vector<ShelfRow> ShelfRows::ordered(std::vector<ShelfRow> rows) {
  // A time from another host may be no number at all: it sorts as the
  // oldest, so the order stays a strict one.
  const auto time = [](const ShelfRow& row) {
    return std::isnan(row.item.at) ? -std::numeric_limits<double>::infinity() : row.item.at;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const ShelfRow& a, const ShelfRow& b) {
    const bool aLink = a.item.connection.has_value();
    const bool bLink = b.item.connection.has_value();
    if (aLink != bLink) return aLink;
    return time(a) > time(b);
  });
  return rows;
}

int64_t ShelfRows::pinnedCount() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return std::count_if(items_.begin(), items_.end(), [](const ShelfItem& item) { return item.pinned; });
}

double ShelfRows::clock() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return clock_;
}

double ShelfRows::now() const { return services_.clock->now(); }

// --- The clock while some row expires ------------------------------------------

bool ShelfRows::hasExpiring() const {
  // A fresh time: the timer's own tick has not moved the clock yet.
  const double now = services_.clock->now();
  auto expiring = [now](const ShelfItem& item) { return item.expires && *item.expires > now; };
  if (std::any_of(items_.begin(), items_.end(), expiring)) return true;
  return std::any_of(remotes_.begin(), remotes_.end(), [&](const api::PeerShelf& remote) {
    return std::any_of(remote.items.begin(), remote.items.end(), expiring);
  });
}

void ShelfRows::updateCountdown() {
  clock_ = services_.clock->now();
  if (!hasExpiring()) {
    countdown_.timer.cancel();
    countdown_.timer = {};
    return;
  }
  if (countdown_.timer.valid() && !countdown_.timer.cancelled()) return;
  countdown_.timer = services_.main->every(countdownSeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tickClock();
  });
}

void ShelfRows::tickClock() {
  clock_ = services_.clock->now();
  if (!hasExpiring()) {
    countdown_.timer.cancel();
    countdown_.timer = {};
  }
  tell(Change::Kind::clock);
}

std::string ShelfRows::remaining(const ShelfItem& item) const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  // Another host's expiry may be any double: NaN and values whose seconds
  // do not fit an int are clamped before the conversion.
  const double left = std::ceil(item.expires.value_or(0) - clock_);
  constexpr double most = std::numeric_limits<int>::max();
  const int seconds = !(left > 0) ? 0 : left >= most ? std::numeric_limits<int>::max() : static_cast<int>(left);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

// --- Thumbnails ------------------------------------------------------------------

const std::map<std::string, tavrin::Bytes>& ShelfRows::thumbs() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return thumbs_;
}

const std::set<std::string>& ShelfRows::asked() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return asked_;
}

bool ShelfRows::keepsThumb(const tavrin::Bytes& bytes, bool fromPeer) const {
  if (!services_.codec) return false;
  // Another host's bytes are checked before anything decodes them.
  if (fromPeer && bytes.size() > maxPeerThumbBytes) return false;
  const auto header = services_.codec->header(bytes);
  if (!header) return false;
  if (!fromPeer) return true;
  return header->width && header->height && *header->width <= maxPeerThumbSide && *header->height <= maxPeerThumbSide;
}

void ShelfRows::wantThumb(const ShelfRow& row, std::function<void()> settled) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto key = row.id();
  const auto settledNow = [&settled] {
    if (settled) settled();
  };
  if (row.item.kind != ShelfItem::Kind::image || thumbs_.contains(key)) return settledNow();
  if (const auto waiting = waiting_.find(key); waiting != waiting_.end()) {
    if (settled) waiting->second.push_back(std::move(settled));
    return;
  }
  // Asked before, and it came to nothing.
  if (asked_.contains(key)) return settledNow();
  if (!row.peer) {
    asked_.insert(key);
    auto& waiters = waiting_[key];
    if (settled) waiters.push_back(std::move(settled));
    // The store may make the thumbnail from the whole picture: never on the
    // main queue.
    services_.thumbQueue->post(
        [weak = weak_from_this(), shelf = services_.shelf, main = services_.main, key, id = row.item.id] {
          auto bytes = shelf->thumbnail(id);
          auto rows = weak.lock();
          if (!rows) return;
          if (bytes && !rows->keepsThumb(*bytes, false)) bytes.reset();
          rows.reset();
          main->post([weak, key, bytes = std::move(bytes)]() mutable {
            if (auto held = weak.lock()) held->thumbArrived(key, std::move(bytes));
          });
        });
    return;
  }
  // Asked again when shown again: a host not live now may be later.
  if (!row.live || !services_.peers) return settledNow();
  asked_.insert(key);
  auto& waiters = waiting_[key];
  if (settled) waiters.push_back(std::move(settled));
  services_.peers->fetchThumbnail(row.item.id, *row.peer,
                                  [weak = weak_from_this(), key](std::optional<tavrin::Bytes> bytes) {
                                    auto rows = weak.lock();
                                    if (!rows) return;
                                    if (bytes && !rows->keepsThumb(*bytes, true)) bytes.reset();
                                    rows->thumbArrived(key, std::move(bytes));
                                  });
}

void ShelfRows::thumbArrived(const std::string& key, std::optional<tavrin::Bytes> bytes) {
  if (bytes) {
    thumbs_[key] = std::move(*bytes);
    tell(Change::Kind::thumb);
  }
  auto waiting = waiting_.extract(key);
  if (waiting.empty()) return;
  for (auto& settled : waiting.mapped()) settled();
}

// --- Copying ---------------------------------------------------------------------

void ShelfRows::failed(std::string_view text) {
  listeners_.tell(Change{Change::Kind::failure, localized(text)});
  if (services_.beep) services_.beep();
}

uint64_t ShelfRows::newCopy() {
  nextPicture_.reset();
  const uint64_t epoch = ++copyEpoch_;
  tell(Change::Kind::copy);
  return epoch;
}

bool ShelfRows::put(const ShelfItem& item, bool toPhone, std::function<void()> done) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  auto& shelf = *services_.shelf;
  switch (item.kind) {
    case ShelfItem::Kind::text: {
      const auto text = shelf.text(item.id);
      if (!text) return false;
      newCopy();
      if (item.connection) {
        // A connection link is used once, never sent, never kept: copied
        // concealed and taken off the shelf.
        if (!copyConcealed(*text)) return false;
        shelf.remove(item.id);
      } else if (!shelf.copyText(*text, toPhone, true, item.secret.value_or(false))) {
        return false;
      }
      break;
    }
    case ShelfItem::Kind::image:
      newCopy();
      putPicture({item.id, toPhone, std::move(done)});
      return true;
    case ShelfItem::Kind::file:
      if (!shelf.file(item.id)) return false;
      newCopy();
      putFile(item, std::move(done));
      return true;
  }
  if (done) done();
  return true;
}

void ShelfRows::putFile(const ShelfItem& item, std::function<void()> done) {
  // A file goes on the clipboard as a saved copy, never as the shelf's own
  // content file; saving may copy a large file, so it runs on the file queue.
  const uint64_t epoch = copyEpoch_;
  services_.fileQueue->post([self = shared_from_this(), id = item.id, epoch, done = std::move(done)]() mutable {
    auto saved = self->services_.shelf->savedCopy(id);
    self->services_.main->post(
        [weak = self->weak_from_this(), saved = std::move(saved), epoch, done = std::move(done)] {
          auto rows = weak.lock();
          // A later copy is the clipboard's.
          if (!rows || rows->copyEpoch_ != epoch) return;
          if (!saved || !rows->services_.shelf->copyFile(*saved)) return rows->failed(copyFailedText);
          if (done) done();
        });
  });
}

void ShelfRows::putPicture(PictureAsk ask) {
  // The picture is read (up to 10 MiB from the disk) off the main queue;
  // an ask that comes while one is read waits, and a newer one replaces it.
  nextPicture_ = std::move(ask);
  if (!readingPicture_) readPicture();
}

void ShelfRows::readPicture() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!nextPicture_) return;
  auto ask = std::move(*nextPicture_);
  nextPicture_.reset();
  readingPicture_ = true;
  const uint64_t epoch = copyEpoch_;
  services_.pictureQueue->post(
      [weak = weak_from_this(), shelf = services_.shelf, main = services_.main, epoch, ask = std::move(ask)]() mutable {
        std::optional<tavrin::ClipPicture> picture;
        {
          auto rows = weak.lock();
          if (!rows) return;
          // Not read at all once a later copy was asked.
          if (rows->copyEpoch_ == epoch) picture = shelf->picture(ask.id);
        }
        main->post([weak, epoch, picture = std::move(picture), ask = std::move(ask)] {
          auto rows = weak.lock();
          if (!rows) return;
          rows->readingPicture_ = false;
          if (rows->copyEpoch_ == epoch) {
            if (!picture || !rows->services_.shelf->copyPicture(*picture, ask.toPhone, true)) {
              rows->failed(copyFailedText);
            } else if (ask.done) {
              ask.done();
            }
          }
          rows->readPicture();
        });
      });
}

bool ShelfRows::put(const ShelfRow& row, std::function<void()> done, std::shared_ptr<Attempt> attempt) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!attempt) attempt = std::make_shared<Attempt>();
  if (!row.peer) return put(row.item, true, std::move(done));
  auto& peers = services_.peers;
  if (!row.live || !peers) return false;
  const uint64_t epoch = newCopy();
  // Reports a failed fetch while the rows exist; a file's with the beep in
  // any case, a text's or picture's only while they exist.
  auto fetchFailed = [weak = weak_from_this(), beep = services_.beep, attempt](bool beepWhenGone) {
    attempt->ended = true;
    if (auto rows = weak.lock()) return rows->failed(fetchFailedText);
    if (beepWhenGone && beep) beep();
  };
  auto finished = [attempt, done = std::move(done)] {
    attempt->ended = true;
    if (done) done();
  };
  // A copy asked while the fetch ran is the clipboard's: what came is
  // dropped (a fetched file stays where it was saved), unreported.
  auto overtaken = [attempt, epoch](const ShelfRows& rows) {
    if (rows.copyEpoch_ == epoch) return false;
    attempt->ended = true;
    return true;
  };
  if (row.item.kind == ShelfItem::Kind::file) {
    peers->fetchFile(
        row.item, *row.peer, services_.shelf->saveFolder(),
        [weak = weak_from_this(), fetchFailed, finished, overtaken](std::optional<std::filesystem::path> file) {
          auto rows = weak.lock();
          if (rows && overtaken(*rows)) return;
          if (rows && file && rows->services_.shelf->copyFile(*file)) return finished();
          fetchFailed(true);
        });
    return true;
  }
  // Fetched content goes on to the device but is not kept on this shelf.
  peers->fetch(row.item.id, *row.peer,
               [weak = weak_from_this(), fetchFailed, finished, overtaken,
                secret = row.item.secret.value_or(false)](std::optional<tavrin::client::ShelfContent> content) {
                 auto rows = weak.lock();
                 if (!rows || overtaken(*rows)) return;
                 auto& shelf = *rows->services_.shelf;
                 bool written = false;
                 if (content && content->asImage())
                   written = shelf.copyPicture({content->asImage()->bytes, content->asImage()->format}, true, false);
                 else if (content && content->asText())
                   written = shelf.copyText(content->asText()->text, true, false, secret);
                 if (!written) return fetchFailed(false);
                 finished();
               });
  return true;
}

ShelfRows::Outcome ShelfRows::putId(const std::string& id, bool toPhone) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  // The store prunes before it lists, so an expired row is not found.
  for (const auto& item : services_.shelf->rows()) {
    if (item.id != id) continue;
    return put(item, toPhone) ? Outcome::copied : Outcome::unreadable;
  }
  return Outcome::missing;
}

bool ShelfRows::copyConcealed(const std::string& text) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto& pasteboard = services_.pasteboard;
  if (!pasteboard) return false;
  newCopy();
  pasteboard->clear();
  pasteboard->setString(text);
  pasteboard->setData(std::string(platform::Pasteboard::concealed), {});
  pasteboard->setData(std::string(transientType), {});
  const auto count = pasteboard->changeCount();
  // The clipboard is cleared even when the rows are gone by then; a newer
  // copy is left alone.
  services_.main->postAfter(concealedSeconds, [pasteboard, count] {
    if (pasteboard->changeCount() == count) pasteboard->clear();
  });
  return true;
}

void ShelfRows::fetchText(const ShelfRow& row, std::function<void(std::optional<std::string>)> then) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!row.peer) return then(services_.shelf->text(row.item.id));
  if (!services_.peers) return then(std::nullopt);
  services_.peers->fetch(row.item.id, *row.peer,
                         [then = std::move(then)](std::optional<tavrin::client::ShelfContent> content) {
                           const auto* text = content ? content->asText() : nullptr;
                           then(text ? std::optional(text->text) : std::nullopt);
                         });
}

}  // namespace qel::app
