#pragma once

#include <memory>
#include <vector>

#include "app/settings/clipboard_page.h"
#include "app/settings/link_settings_page.h"
#include "app/settings/settings_page_models.h"
#include "core/listeners.h"
#include "core/queue.h"
#include "platform/defaults.h"

namespace qel::app {

// The settings window's pages, each its own model.
struct SettingsPageModels {
  std::shared_ptr<GeneralPage> general;
  std::shared_ptr<SoundAndLockPage> soundAndLock;
  std::shared_ptr<ClipboardPage> clipboard;
  std::shared_ptr<PeersPage> peers;
  std::shared_ptr<PassphrasePage> passphrase;
  std::shared_ptr<PermissionsPage> permissions;
  std::shared_ptr<TestingPage> testing;
};

// What the settings window shares across its pages: the pages themselves,
// the open page and whether the hidden testing page is listed. A page that
// changes is told on to the window's listeners, so the window redraws;
// once local connections are allowed the testing page is listed.
//
// Made while the app is being made; every other call on the main queue.
class LinkSettingsModel : public std::enable_shared_from_this<LinkSettingsModel> {
 public:
  using Listener = tavrin::Listeners<>::Listener;

  // The page opens as stored under "settingsPage" (general when absent or
  // unknown); reading it writes nothing. `defaults` may be null. A page
  // not given is made over `defaults` alone: it shows the stored settings
  // and the placeholder facts.
  static std::shared_ptr<LinkSettingsModel> make(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults,
                                                 SettingsPageModels pages = {});

  const SettingsPageModels& models() const { return models_; }
  bool showsTesting() const;
  void setShowsTesting(bool shows);
  LinkSettingsPage page() const;
  // Stores the page's raw value at every assignment.
  void setPage(LinkSettingsPage page);
  // The pages the sidebar lists, in order.
  std::vector<LinkSettingsPage> pages() const;

  // Reads every page again (each publishes only a difference); with local
  // connections allowed the testing page becomes listed (never unlisted
  // here).
  void reload();

  // Calls `listener` after every published change of the window or of a
  // page while the handle is kept.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener) { return listeners_.listen(std::move(listener)); }

 private:
  LinkSettingsModel(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults, SettingsPageModels pages);
  void follow();
  void pageChanged();

  tavrin::QueuePtr main_;
  std::shared_ptr<platform::Defaults> defaults_;
  SettingsPageModels models_;
  bool showsTesting_ = false;
  LinkSettingsPage page_ = LinkSettingsPage::general;
  tavrin::Listeners<> listeners_;
  std::vector<std::shared_ptr<Listener>> following_;
};

}  // namespace qel::app
