#include "app/shelf_window/shelf_panel_model.h"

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
  model->confirm = [weak = std::weak_ptr<ModelessAlerts>(model->services_.alerts)](
                       AlertContent content, std::function<void(int)> answer) {
    auto alerts = weak.lock();
    if (!alerts) {
      if (answer) answer(ModelessAlerts::firstButton + 1);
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

std::string ShelfPanelModel::title(Side side) {
  return localized(side == Side::files ? "ファイル" : "クリップボード");
}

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

void ShelfPanelModel::reload() {}
std::vector<ShelfRow> ShelfPanelModel::rows() const { return {}; }
std::vector<ShelfRow> ShelfPanelModel::shown() const { return {}; }
std::vector<ShelfRow> ShelfPanelModel::ordered(std::vector<ShelfRow> rows) { return rows; }
std::vector<ShelfPanelModel::Filter> ShelfPanelModel::filters() const { return {}; }
std::string ShelfPanelModel::title(const Filter&) const { return {}; }
int64_t ShelfPanelModel::pinnedCount() const { return 0; }
void ShelfPanelModel::setSide(Side value) { side = value; }
void ShelfPanelModel::setFilter(Filter value) { filter = std::move(value); }
void ShelfPanelModel::setStatus(std::string text) {
  status = std::move(text);
  publish();
}
void ShelfPanelModel::opened(bool pasting) { pasteMode = pasting; }
void ShelfPanelModel::move(int) {}
void ShelfPanelModel::chooseSelected() {}

std::string ShelfPanelModel::title(const ShelfItem&) { return {}; }
std::string ShelfPanelModel::age(const ShelfItem&, double) { return {}; }
std::string ShelfPanelModel::size(int64_t) { return {}; }
std::optional<std::string> ShelfPanelModel::daysLeft(const ShelfItem&, double) { return std::nullopt; }
std::string ShelfPanelModel::note(const ShelfItem&, double) { return {}; }
std::string ShelfPanelModel::dropWords(int64_t, int64_t, int64_t, int64_t) { return {}; }

bool ShelfPanelModel::put(const ShelfItem&, bool, std::function<void()>) { return false; }
bool ShelfPanelModel::put(const ShelfRow&, std::function<void()>) { return false; }
void ShelfPanelModel::copy(const ShelfRow&) {}
void ShelfPanelModel::useConnection(const ShelfRow&) {}
void ShelfPanelModel::linkApp(const std::string&, std::function<void(std::optional<std::string>)> then) {
  if (then) then(std::nullopt);
}
void ShelfPanelModel::toggleReveal(const ShelfRow&) {}
void ShelfPanelModel::copyConcealed(const std::string&) {}

std::vector<ShelfRow> ShelfPanelModel::ownRows() const { return {}; }
void ShelfPanelModel::copiedDone(const ShelfRow&) {}
void ShelfPanelModel::fetchText(const ShelfRow&, std::function<void(std::optional<std::string>)> then) {
  if (then) then(std::nullopt);
}
void ShelfPanelModel::failed() {}
void ShelfPanelModel::beep() const {
  if (services_.beep) services_.beep();
}

}  // namespace qel::app
