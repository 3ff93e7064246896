#include "app/settings/settings_page_models.h"

#include "app/settings/link_settings_texts.h"

namespace qel::app {

namespace {

using State = LinkSettingsModel::State;

// The binding of a state field whose change is the setting `Change`.
template <class Change, class T>
LinkSettingsModel::Binding<T> bound(const SettingsModelPtr& model, T State::*field) {
  return model->binding<T>(field, [](T value) { return LinkSetting(Change{value}); });
}

// One of the model's closures, called as it is when the press comes.
std::function<void()> calling(const SettingsModelPtr& model, std::function<void()> LinkSettingsModel::*closure) {
  return [weak = std::weak_ptr<LinkSettingsModel>(model), closure] {
    auto held = weak.lock();
    if (held && (held.get()->*closure)) (held.get()->*closure)();
  };
}

}  // namespace

LinkSettingsModel::Binding<bool> GeneralPage::login(const SettingsModelPtr& model) {
  return bound<link_setting::Login>(model, &State::login);
}
LinkSettingsModel::Binding<bool> GeneralPage::awake(const SettingsModelPtr& model) {
  return bound<link_setting::Awake>(model, &State::awake);
}
LinkSettingsModel::Binding<bool> GeneralPage::autoUpdate(const SettingsModelPtr& model) {
  return bound<link_setting::AutoUpdate>(model, &State::autoUpdate);
}

LinkSettingsModel::Binding<bool> SoundAndLockPage::mute(const SettingsModelPtr& model) {
  return bound<link_setting::Mute>(model, &State::mute);
}
LinkSettingsModel::Binding<LockAfter> SoundAndLockPage::lockAfter(const SettingsModelPtr& model) {
  return bound<link_setting::LockAfterChoice>(model, &State::lockAfter);
}
LinkSettingsModel::Binding<bool> SoundAndLockPage::curtainAllowed(const SettingsModelPtr& model) {
  return bound<link_setting::CurtainAllowed>(model, &State::curtainAllowed);
}
std::string SoundAndLockPage::lockNote(LockAfter choice) { return LinkSettingsTexts::lockNote(choice); }

LinkSettingsModel::Binding<bool> PeersPage::wakeAllowed(const SettingsModelPtr& model) {
  return bound<link_setting::WakeAllowed>(model, &State::wakeAllowed);
}
std::function<void()> PeersPage::remove(const SettingsModelPtr& model, std::string id) {
  return [weak = std::weak_ptr<LinkSettingsModel>(model), id = std::move(id)] {
    auto held = weak.lock();
    if (!held) return;
    if (held->removePeer) held->removePeer(id);
    held->reload();
  };
}
std::string PeersPage::peerLine(bool live) { return LinkSettingsTexts::peerLine(live); }

std::function<void()> PassphrasePage::regenerate(const SettingsModelPtr& model) {
  return calling(model, &LinkSettingsModel::regenerate);
}

std::function<void()> PermissionsPage::openScreenSettings(const SettingsModelPtr& model) {
  return calling(model, &LinkSettingsModel::openScreenSettings);
}
std::function<void()> PermissionsPage::openAccessibilitySettings(const SettingsModelPtr& model) {
  return calling(model, &LinkSettingsModel::openAccessibilitySettings);
}
std::function<void()> PermissionsPage::openGuide(const SettingsModelPtr& model) {
  return calling(model, &LinkSettingsModel::openGuide);
}

LinkSettingsModel::Binding<bool> TestingPage::local(const SettingsModelPtr& model) {
  return bound<link_setting::Local>(model, &State::local);
}

}  // namespace qel::app
