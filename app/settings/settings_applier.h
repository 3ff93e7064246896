#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/alert/modeless_alert.h"
#include "app/hot_key/shelf_hot_key.h"
#include "app/settings/link_setting.h"
#include "app/settings/link_settings_model.h"
#include "core/queue.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/host_kit.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/pairing.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/file_dialog.h"
#include "platform/login_item.h"

namespace qel::app {

// Carries out the settings window's changes: each stored setting is
// written through its catalogue entry and nothing else, as its owner
// follows the key (the two that are no stored setting, the login item and
// local connections, go to their door). It also reads the whole state back
// for the window and fills the model's closures. A kit listener: the other
// hosts' changes reload the model. Main queue only; every closure it gives
// out holds it weakly.
class SettingsApplier final : public HostEvents, public std::enable_shared_from_this<SettingsApplier> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    // May be null: every setting then reads as when absent.
    std::shared_ptr<platform::Defaults> defaults;
    std::shared_ptr<api::ShelfAccess> shelf;
    // None: this run shares with no other host.
    std::shared_ptr<api::PeerShelves> peers;
    std::shared_ptr<api::Pairing> pairing;
    std::shared_ptr<api::HostStatus> status;
    // None where the desktop has no global hot key.
    std::shared_ptr<ShelfHotKey> hotKey;
    // Where the shelf question is asked; none: it is never asked (the
    // copies are kept).
    std::shared_ptr<ModelessAlerts> alerts;
    // Starting the host at login; none: it reads off and changes nothing.
    std::shared_ptr<platform::LoginItem> loginItem;
    // Where the save folder is picked; none: the picker never opens.
    std::shared_ptr<platform::FileDialog> fileDialog;
    // The settings window's number while it is shown (the picker is modal on
    // it), else 0.
    std::function<uint64_t()> settingsWindow;
    // The window actions the model's closures reach.
    std::function<void()> regenerate;
    std::function<void()> openScreenSettings;
    std::function<void()> openAccessibilitySettings;
    std::function<void()> openGuide;
  };

  // The clear question's identifier.
  static constexpr const char* clearQuestionID = "clearMacCopies";
  // The question asked, once nothing is to be kept, of the `count` copies
  // already kept.
  static AlertContent keepNothingQuestion(size_t count);

  static std::shared_ptr<SettingsApplier> make(Services services);

  // The state as the window shows it.
  LinkSettingsModel::State read() const;
  // What the window reads once the applier is gone.
  static LinkSettingsModel::State fixedState();

  void apply(const LinkSetting& setting);
  // Sets whether the shelf keeps nothing copied on this machine; turning it
  // on asks whether the unpinned copies there now go too.
  void setShelfKeepsNothing(bool keepsNothing);
  // Lets the user pick the save folder; every ending reloads the model.
  void chooseSaveFolder();
  // The login item (it starts the host when the user logs in).
  bool loginItemEnabled() const;
  void setLoginItem(bool enabled);

  // Fills the model's closures (once, where the menu is built) and keeps
  // the model to reload it.
  void buildSettings(const std::shared_ptr<LinkSettingsModel>& model);

  // The local-network check's answer as the window shows it.
  static std::optional<std::string> localNetworkText(std::optional<tavrin::WakeRefusal> refusal);

  void peersChanged() override { queueReload(); }

 private:
  explicit SettingsApplier(Services services) : services_(std::move(services)) {}
  void setSaveFolder(const std::optional<std::filesystem::path>& folder);
  void setHotKey(const ShelfHotKeyChoice& choice);
  void pauseHotKey(bool pause);
  void reload() const;
  void queueReload();

  Services services_;
  std::weak_ptr<LinkSettingsModel> model_;
};

}  // namespace qel::app
