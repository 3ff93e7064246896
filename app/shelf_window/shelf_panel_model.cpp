#include "app/shelf_window/shelf_panel_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "app/look/desktop_words.h"
#include "core/localized.h"
#include "core/weak_call.h"
#include "hostkit/settings_catalogue.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

// Follows the kit's shelf and other hosts: a change reloads the model on
// the main queue, holding it weakly.
class ShelfPanelModel::Listener final : public HostEvents {
 public:
  Listener(std::weak_ptr<ShelfPanelModel> model, tavrin::QueuePtr main)
      : model_(std::move(model)), main_(std::move(main)) {}
  void shelfChanged() override { later(); }
  void peersChanged() override { later(); }
  void peersLive(const std::set<std::string>&) override { later(); }

 private:
  void later() {
    main_->post([model = model_] {
      if (auto held = model.lock()) held->reload();
    });
  }
  std::weak_ptr<ShelfPanelModel> model_;
  tavrin::QueuePtr main_;
};

ShelfPanelModel::ShelfPanelModel(Services services) : services_(std::move(services)) {}

std::shared_ptr<ShelfPanelModel> ShelfPanelModel::make(Services services) {
  auto model = std::shared_ptr<ShelfPanelModel>(new ShelfPanelModel(std::move(services)));
  const auto word = settings::shelfPanelSide.read(model->services_.settings.get());
  model->side = word && *word == raw(Side::files) ? Side::files : Side::clipboard;
  model->clock = model->services_.clock->now();
  model->listener_ = std::make_shared<Listener>(model, model->services_.main);
  model->confirm = [weak = std::weak_ptr<ModelessAlerts>(model->services_.alerts)](AlertContent content,
                                                                                   std::function<void(int)> answer) {
    auto alerts = weak.lock();
    if (!alerts) {
      // Nobody can be asked: the answer is the refusing first button, so
      // nothing a person was to agree to (a password shared with the
      // devices) happens without them.
      if (answer) answer(ModelessAlerts::firstButton);
      return;
    }
    alerts->show(std::move(content), {}, std::move(answer));
  };
  model->reload();
  return model;
}

std::string_view ShelfPanelModel::raw(Side side) { return side == Side::files ? "files" : "clipboard"; }

std::optional<ShelfPanelModel::Side> ShelfPanelModel::sideNamed(std::string_view word) {
  if (word == "clipboard") return Side::clipboard;
  if (word == "files") return Side::files;
  return std::nullopt;
}

std::string ShelfPanelModel::title(Side side) { return localized(side == Side::files ? "ファイル" : "クリップボード"); }

std::string ShelfPanelModel::Filter::id() const {
  switch (kind) {
    case Kind::all:
      return "all";
    case Kind::mac:
      return "mac";
    case Kind::phone:
      return "phone";
    case Kind::peer:
      return "peer-" + peer;
  }
  return "all";
}

size_t ShelfPanelModel::observe(std::function<void()> changed) {
  listeners_.emplace(nextListener_, std::move(changed));
  return nextListener_++;
}

void ShelfPanelModel::unobserve(size_t listener) { listeners_.erase(listener); }

void ShelfPanelModel::publish() {
  // A listener may add or remove listeners.
  const auto listeners = listeners_;
  for (const auto& [number, changed] : listeners)
    if (changed) changed();
}

std::shared_ptr<HostEvents> ShelfPanelModel::shelfListener() { return listener_; }

void ShelfPanelModel::reload() {
  items = services_.shelf->rows();
  const auto before = std::move(remotes);
  remotes = services_.peers ? services_.peers->rows() : std::vector<api::PeerShelf>{};
  if (filter.kind == Filter::Kind::peer &&
      std::none_of(remotes.begin(), remotes.end(), [&](const auto& remote) { return remote.id == filter.peer; }))
    filter = Filter::all();

  // What a reload keeps of the rows' state: the rows there are now, and
  // every entry the other hosts list, shown or not.
  std::set<std::string> present;
  for (const auto& row : rows()) present.insert(row.id());
  for (const auto& remote : remotes)
    for (const auto& item : remote.items) present.insert(remote.id + "/" + item.id);
  std::erase_if(thumbs, [&](const auto& entry) { return !present.contains(entry.first); });
  std::erase_if(revealed, [&](const auto& entry) { return !present.contains(entry.first); });
  std::erase_if(asked, [&](const auto& id) { return !present.contains(id); });

  updateCountdown();

  // A host that came back live gets its thumbnails asked for again.
  for (const auto& remote : remotes) {
    if (!remote.live) continue;
    const auto old = std::find_if(before.begin(), before.end(), [&](const auto& was) { return was.id == remote.id; });
    if (old != before.end() && old->live) continue;
    const auto prefix = remote.id + "/";
    std::erase_if(asked, [&](const auto& id) { return id.starts_with(prefix); });
  }
  publish();
}

bool ShelfPanelModel::unexpired(const ShelfItem& item) const { return !item.expires || *item.expires > clock; }

std::vector<ShelfRow> ShelfPanelModel::ownRows(bool macOnly) const {
  std::vector<ShelfRow> own;
  for (const auto& item : items)
    if (unexpired(item) && (!macOnly || item.fromKind == "mac")) own.push_back({item, std::nullopt, true});
  return own;
}

std::vector<ShelfRow> ShelfPanelModel::peerRows(const api::PeerShelf& remote) const {
  std::vector<ShelfRow> rows;
  for (const auto& item : remote.items)
    if (unexpired(item)) rows.push_back({item, remote.id, remote.live});
  return rows;
}

std::vector<ShelfRow> ShelfPanelModel::rows() const {
  auto merged = ownRows(false);
  // A content is listed once: this machine's row first, else the first
  // host's in the list's order.
  std::unordered_set<std::string> prints;
  for (const auto& row : merged) prints.insert(row.item.print);
  for (const auto& remote : remotes)
    for (auto& row : peerRows(remote))
      if (prints.insert(row.item.print).second) merged.push_back(std::move(row));
  return ordered(std::move(merged));
}

std::vector<ShelfRow> ShelfPanelModel::ordered(std::vector<ShelfRow> rows) {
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

std::vector<ShelfRow> ShelfPanelModel::fitted(std::vector<ShelfRow> rows) const {
  const bool files = side == Side::files;
  std::erase_if(rows, [&](const ShelfRow& row) {
    return (row.item.kind == ShelfItem::Kind::file) != files || (pasteMode && row.item.connection);
  });
  return rows;
}

std::vector<ShelfRow> ShelfPanelModel::shown() const {
  switch (filter.kind) {
    case Filter::Kind::all:
      return fitted(rows());
    case Filter::Kind::mac:
      return fitted(ownRows(true));
    case Filter::Kind::phone: {
      auto phone = rows();
      std::erase_if(phone, [](const ShelfRow& row) { return row.item.fromKind != "phone"; });
      return fitted(std::move(phone));
    }
    case Filter::Kind::peer:
      for (const auto& remote : remotes)
        if (remote.id == filter.peer) return fitted(ordered(peerRows(remote)));
      return {};
  }
  return {};
}

std::vector<ShelfPanelModel::Filter> ShelfPanelModel::filters() const {
  std::vector<Filter> all{Filter::all(), Filter::mac(), Filter::phone()};
  for (const auto& remote : remotes) all.push_back(Filter::ofPeer(remote.id));
  return all;
}

std::string ShelfPanelModel::title(const Filter& which) const {
  switch (which.kind) {
    case Filter::Kind::all:
      return localized("すべて");
    case Filter::Kind::mac:
      return localized(DesktopWords::thisComputer);
    case Filter::Kind::phone:
      // The device's name, the same in every language.
      return "iPhone";
    case Filter::Kind::peer:
      for (const auto& remote : remotes)
        if (remote.id == which.peer) return remote.name;
      return localized(DesktopWords::computer);
  }
  return {};
}

int64_t ShelfPanelModel::pinnedCount() const {
  return std::count_if(items.begin(), items.end(), [](const ShelfItem& item) { return item.pinned; });
}

std::optional<std::string> ShelfPanelModel::firstShown() const {
  const auto list = shown();
  return list.empty() ? std::nullopt : std::optional(list.front().id());
}

void ShelfPanelModel::setSide(Side value) {
  const bool changed = side != value;
  side = value;
  // Written at every assignment, changed or not.
  settings::shelfPanelSide.write(services_.settings.get(), std::string(raw(value)));
  if (changed) selected = firstShown();
  publish();
}

void ShelfPanelModel::setFilter(Filter value) {
  filter = std::move(value);
  publish();
}

void ShelfPanelModel::setStatus(std::string text, std::string kept) {
  status = std::move(text);
  statusKept = status.ends_with(kept) ? std::move(kept) : std::string();
  publish();
}

void ShelfPanelModel::opened(bool pasting) {
  pasteMode = pasting;
  selected = firstShown();
  ++focusTick;
  publish();
}

void ShelfPanelModel::move(int step) {
  const auto list = shown();
  if (list.empty()) return;
  const auto count = static_cast<int64_t>(list.size());
  const auto at = std::find_if(list.begin(), list.end(), [&](const ShelfRow& row) { return row.id() == selected; });
  int64_t target = 0;
  if (at != list.end())
    target = (at - list.begin()) + step;
  else
    target = step > 0 ? step - 1 : count + step;
  selected = list[std::clamp<int64_t>(target, 0, count - 1)].id();
  publish();
}

void ShelfPanelModel::chooseSelected() {
  if (!selected) return;
  for (const auto& row : shown())
    if (row.id() == *selected) return copy(row);
}

void ShelfPanelModel::report(std::string_view text) {
  setStatus(localized(text));
  beep();
}

void ShelfPanelModel::beep() const {
  if (services_.beep) services_.beep();
}

}  // namespace qel::app
