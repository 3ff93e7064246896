#include "app/settings/link_settings_model.h"

#include <algorithm>
#include <iterator>

#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

LinkSettingsModel::LinkSettingsModel(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults)
    : main_(std::move(main)), defaults_(std::move(defaults)) {
  // A value of another type reads as absent.
  if (const auto stored = settings::settingsPage.read(defaults_.get()))
    page_ = linkSettingsPage(*stored).value_or(LinkSettingsPage::general);
}

std::shared_ptr<LinkSettingsModel> LinkSettingsModel::make(tavrin::QueuePtr main,
                                                           std::shared_ptr<platform::Defaults> defaults) {
  auto model = std::shared_ptr<LinkSettingsModel>(new LinkSettingsModel(std::move(main), std::move(defaults)));
  model->follow();
  return model;
}

void LinkSettingsModel::follow() {
  if (!defaults_ || !main_) return;
  // The stored settings the pages show.
  static constexpr const char* shown[] = {settings::keepAwake.key,          settings::muteMacWhileSending.key,
                                          settings::lockAfterPhoneGoes.key, settings::shelfKeepsNothingFromThisMac.key,
                                          settings::shelfSaveFolder.key,    settings::shelfAsksEachTime.key,
                                          settings::notifyArrivals.key,     settings::shelfHotKeyCombo.key,
                                          settings::curtainAllowed.key,     settings::wakeAllowed.key};
  following_ = defaults_->listen([weak = weak_from_this(), main = main_](const std::string& key) {
    if (std::find(std::begin(shown), std::end(shown), key) == std::end(shown)) return;
    auto reload = [weak] {
      if (auto model = weak.lock()) model->reload();
    };
    if (main->isCurrent()) {
      reload();
    } else {
      main->post(reload);
    }
  });
}

void LinkSettingsModel::setShowsTesting(bool shows) {
  if (showsTesting_ == shows) return;
  showsTesting_ = shows;
  publish();
}

void LinkSettingsModel::setPage(LinkSettingsPage page) {
  page_ = page;
  if (defaults_) defaults_->set(settings::settingsPage.key, std::string(facts(page).raw));
  publish();
}

void LinkSettingsModel::reload() {
  if (!read) return;
  auto fresh = read();
  if (fresh != state_) {
    state_ = std::move(fresh);
    publish();
  }
  if (state_.local) setShowsTesting(true);
}

void LinkSettingsModel::carryOut(const LinkSetting& setting) {
  if (change) change(setting);
  // After the owner has carried the change out, on the next turn.
  if (main_)
    main_->post([weak = weak_from_this()] {
      if (auto model = weak.lock()) model->reload();
    });
}

std::shared_ptr<LinkSettingsModel::Listener> LinkSettingsModel::listen(Listener listener) {
  auto held = std::make_shared<Listener>(std::move(listener));
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  listeners_.push_back(held);
  return held;
}

void LinkSettingsModel::publish() {
  // A listener may subscribe or drop its handle while being told.
  const auto listeners = listeners_;
  for (const auto& weak : listeners)
    if (auto listener = weak.lock(); listener && *listener) (*listener)();
}

}  // namespace qel::app
