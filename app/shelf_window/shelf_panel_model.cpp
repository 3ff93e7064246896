#include "app/shelf_window/shelf_panel_model.h"

#include <algorithm>
#include <cmath>

#include "app/look/desktop_words.h"
#include "core/localized.h"
#include "core/queue_check.h"
#include "core/weak_call.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

ShelfPanelModel::ShelfPanelModel(Services services) : services_(std::move(services)), rows_(services_.rows) {}

std::shared_ptr<ShelfPanelModel> ShelfPanelModel::make(Services services) {
  auto model = std::shared_ptr<ShelfPanelModel>(new ShelfPanelModel(std::move(services)));
  const auto word = settings::shelfPanelSide.read(model->services_.settings.get());
  model->side_ = word && *word == raw(Side::files) ? Side::files : Side::clipboard;
  model->rowsListener_ = model->rows_->listen([weak = model->weak_from_this()](const ShelfRows::Change& change) {
    if (auto held = weak.lock()) held->rowsChanged(change);
  });
  // Nobody listens yet, and nothing the rows drop is kept yet.
  if (model->rows_->hasExpiring()) model->checkLinkApp();
  return model;
}

void ShelfPanelModel::confirm(AlertContent content, std::function<void(int)> answer) {
  auto alerts = services_.alerts;
  if (!alerts) {
    // Nobody can be asked: the answer is the refusing first button, so
    // nothing a person was to agree to (a password shared with the
    // devices) happens without them.
    if (answer) answer(ModelessAlerts::firstButton);
    return;
  }
  ModelessAlerts::Options options;
  if (services_.shell.windowNumber) options.over = services_.shell.windowNumber();
  alerts->show(std::move(content), options, std::move(answer));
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

std::shared_ptr<ShelfPanelModel::Listener> ShelfPanelModel::listen(Listener listener) {
  return listeners_.listen(std::move(listener));
}

void ShelfPanelModel::publish() { listeners_.tell(); }

void ShelfPanelModel::reload() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  rows_->reload();
}

void ShelfPanelModel::rowsChanged(const ShelfRows::Change& change) {
  switch (change.kind) {
    case ShelfRows::Change::Kind::failure:
      // The shared rows beep themselves.
      return setStatus(change.failure);
    case ShelfRows::Change::Kind::copy:
      return copyAsked();
    case ShelfRows::Change::Kind::thumb:
      return publish();
    case ShelfRows::Change::Kind::clock:
      if (selected_) {
        const auto list = shown();
        if (std::none_of(list.begin(), list.end(), [&](const ShelfRow& row) { return row.id() == *selected_; }))
          selected_ = list.empty() ? std::nullopt : std::optional(list.front().id());
      }
      return publish();
    case ShelfRows::Change::Kind::rows:
      break;
  }
  const auto& remotes = rows_->remotes();
  if (filter_.kind == Filter::Kind::peer &&
      std::none_of(remotes.begin(), remotes.end(), [&](const auto& remote) { return remote.id == filter_.peer; }))
    filter_ = Filter::all();
  // A secret shown stays shown while its row is there.
  const auto present = rows_->present();
  std::erase_if(revealed_, [&](const auto& entry) { return !present.contains(entry.first); });
  if (rows_->hasExpiring()) checkLinkApp();
  publish();
}

void ShelfPanelModel::checkLinkApp() {
  // Either scheme will do; the second is asked only when the first has no program.
  linkApp("corvane://check", [weak = weak_from_this()](std::optional<std::string> program) {
    auto self = weak.lock();
    if (!self) return;
    if (program) {
      self->appOpensLinks_ = true;
      self->publish();
      return;
    }
    self->linkApp("tavrin://check", [weak](std::optional<std::string> other) {
      if (auto model = weak.lock()) {
        model->appOpensLinks_ = other.has_value();
        model->publish();
      }
    });
  });
}

ShelfPanelModel::Side ShelfPanelModel::side() const { return side_; }
const std::set<std::string>& ShelfPanelModel::lit() const { return lit_; }
ShelfPanelModel::Filter ShelfPanelModel::filter() const { return filter_; }
std::optional<std::string> ShelfPanelModel::copied() const { return copied_; }
const std::string& ShelfPanelModel::status() const { return status_; }
const std::string& ShelfPanelModel::statusKept() const { return statusKept_; }
bool ShelfPanelModel::dragArriving() const { return dragArriving_; }
int64_t ShelfPanelModel::drops() const { return drops_; }
bool ShelfPanelModel::pasteMode() const { return pasteMode_; }
std::optional<std::string> ShelfPanelModel::selected() const { return selected_; }
int64_t ShelfPanelModel::focusTick() const { return focusTick_; }
const std::map<std::string, std::string>& ShelfPanelModel::revealed() const { return revealed_; }
bool ShelfPanelModel::appOpensLinks() const { return appOpensLinks_; }

std::vector<ShelfRow> ShelfPanelModel::fitted(std::vector<ShelfRow> rows) const {
  const bool files = side_ == Side::files;
  std::erase_if(rows, [&](const ShelfRow& row) {
    return (row.item.kind == ShelfItem::Kind::file) != files || (pasteMode_ && row.item.connection);
  });
  return rows;
}

std::vector<ShelfRow> ShelfPanelModel::shown() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  switch (filter_.kind) {
    case Filter::Kind::all:
      return fitted(rows());
    case Filter::Kind::mac:
      return fitted(rows_->ownRows(true));
    case Filter::Kind::phone: {
      auto phone = rows();
      std::erase_if(phone, [](const ShelfRow& row) { return row.item.fromKind != "phone"; });
      return fitted(std::move(phone));
    }
    case Filter::Kind::peer:
      for (const auto& remote : rows_->remotes())
        if (remote.id == filter_.peer) return fitted(ordered(rows_->peerRows(remote)));
      return {};
  }
  return {};
}

std::vector<ShelfPanelModel::Filter> ShelfPanelModel::filters() const {
  std::vector<Filter> all{Filter::all(), Filter::mac(), Filter::phone()};
  for (const auto& remote : rows_->remotes()) all.push_back(Filter::ofPeer(remote.id));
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
      for (const auto& remote : rows_->remotes())
        if (remote.id == which.peer) return remote.name;
      return localized(DesktopWords::computer);
  }
  return {};
}

std::optional<std::string> ShelfPanelModel::firstShown() const {
  const auto list = shown();
  return list.empty() ? std::nullopt : std::optional(list.front().id());
}

void ShelfPanelModel::setSide(Side value) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const bool changed = side_ != value;
  side_ = value;
  // Written at every assignment, changed or not.
  settings::shelfPanelSide.write(services_.settings.get(), std::string(raw(value)));
  if (changed) selected_ = firstShown();
  publish();
}

void ShelfPanelModel::setFilter(Filter value) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  filter_ = std::move(value);
  publish();
}

void ShelfPanelModel::setStatus(std::string text, std::string kept) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  status_ = std::move(text);
  statusKept_ = status_.ends_with(kept) ? std::move(kept) : std::string();
  publish();
}

void ShelfPanelModel::opened(bool pasting) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  pasteMode_ = pasting;
  selected_ = firstShown();
  ++focusTick_;
  publish();
}

void ShelfPanelModel::closed() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  pasteMode_ = false;
  // Secrets shown in clear are hidden again.
  revealed_.clear();
  publish();
}

void ShelfPanelModel::leavePasteMode() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  pasteMode_ = false;
  publish();
}

void ShelfPanelModel::setDragArriving(bool arriving) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  dragArriving_ = arriving;
  publish();
}

void ShelfPanelModel::move(int step) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto list = shown();
  if (list.empty()) return;
  const auto count = static_cast<int64_t>(list.size());
  const auto at = std::find_if(list.begin(), list.end(), [&](const ShelfRow& row) { return row.id() == selected_; });
  int64_t target = 0;
  if (at != list.end())
    target = (at - list.begin()) + step;
  else
    target = step > 0 ? step - 1 : count + step;
  selected_ = list[std::clamp<int64_t>(target, 0, count - 1)].id();
  publish();
}

void ShelfPanelModel::select(std::optional<std::string> id) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  selected_ = std::move(id);
  publish();
}

void ShelfPanelModel::chooseSelected() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!selected_) return;
  for (const auto& row : shown())
    if (row.id() == *selected_) return copy(row);
}

void ShelfPanelModel::report(std::string_view text) {
  setStatus(localized(text));
  beep();
}

void ShelfPanelModel::beep() const {
  if (services_.beep) services_.beep();
}

}  // namespace qel::app
