#include "app/settings/link_settings_model.h"

#include "core/queue_check.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

namespace {

// The pages not given, made over the defaults alone.
SettingsPageModels completed(SettingsPageModels pages, const tavrin::QueuePtr& main,
                             const std::shared_ptr<platform::Defaults>& defaults) {
  if (!pages.general) pages.general = GeneralPage::make({main, defaults, nullptr});
  if (!pages.soundAndLock) pages.soundAndLock = SoundAndLockPage::make({main, defaults});
  if (!pages.clipboard) pages.clipboard = ClipboardPage::make({main, defaults, nullptr, nullptr, nullptr, nullptr, {}});
  if (!pages.peers) pages.peers = PeersPage::make({main, defaults, {}, {}, {}});
  if (!pages.passphrase) pages.passphrase = PassphrasePage::make({main, {}});
  if (!pages.permissions) pages.permissions = PermissionsPage::make({main, {}, {}, {}, {}, {}});
  if (!pages.testing) pages.testing = TestingPage::make({main, {}, {}});
  return pages;
}

}  // namespace

LinkSettingsModel::LinkSettingsModel(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults,
                                     SettingsPageModels pages)
    : main_(std::move(main)), defaults_(std::move(defaults)), models_(completed(std::move(pages), main_, defaults_)) {
  // A value of another type reads as absent.
  if (const auto stored = settings::settingsPage.read(defaults_.get()))
    page_ = linkSettingsPage(*stored).value_or(LinkSettingsPage::general);
}

std::shared_ptr<LinkSettingsModel> LinkSettingsModel::make(tavrin::QueuePtr main,
                                                           std::shared_ptr<platform::Defaults> defaults,
                                                           SettingsPageModels pages) {
  auto model =
      std::shared_ptr<LinkSettingsModel>(new LinkSettingsModel(std::move(main), std::move(defaults), std::move(pages)));
  model->follow();
  return model;
}

void LinkSettingsModel::follow() {
  auto told = [weak = weak_from_this()] {
    if (auto model = weak.lock()) model->pageChanged();
  };
  const auto& pages = models_;
  following_ = {pages.general->listen(told), pages.soundAndLock->listen(told), pages.clipboard->listen(told),
                pages.peers->listen(told),   pages.passphrase->listen(told),   pages.permissions->listen(told),
                pages.testing->listen(told)};
}

void LinkSettingsModel::pageChanged() {
  listeners_.tell();
  if (models_.testing->state().local) setShowsTesting(true);
}

bool LinkSettingsModel::showsTesting() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return showsTesting_;
}

void LinkSettingsModel::setShowsTesting(bool shows) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (showsTesting_ == shows) return;
  showsTesting_ = shows;
  listeners_.tell();
}

LinkSettingsPage LinkSettingsModel::page() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return page_;
}

void LinkSettingsModel::setPage(LinkSettingsPage page) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  page_ = page;
  if (defaults_) defaults_->set(settings::settingsPage.key, std::string(facts(page).raw));
  listeners_.tell();
}

std::vector<LinkSettingsPage> LinkSettingsModel::pages() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return listedPages(showsTesting_);
}

void LinkSettingsModel::reload() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  const auto& pages = models_;
  pages.general->reload();
  pages.soundAndLock->reload();
  pages.clipboard->reload();
  pages.peers->reload();
  pages.passphrase->reload();
  pages.permissions->reload();
  pages.testing->reload();
  if (pages.testing->state().local) setShowsTesting(true);
}

}  // namespace qel::app
