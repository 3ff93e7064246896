#include "app/settings/settings_applier.h"

#include <type_traits>

#include "app/look/desktop_words.h"
#include "app/settings/save_folder_choice.h"
#include "core/log.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

using tavrin::Log;

namespace {

const char* yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

std::shared_ptr<SettingsApplier> SettingsApplier::make(Services services) {
  return std::shared_ptr<SettingsApplier>(new SettingsApplier(std::move(services)));
}

LinkSettingsModel::State SettingsApplier::fixedState() {
  // The placeholder state is the one a gone owner answers: the settings
  // that are on unless turned off read on, every other one off.
  return LinkSettingsModel::State{};
}

LinkSettingsModel::State SettingsApplier::read() const {
  const auto* defaults = services_.defaults.get();
  LinkSettingsModel::State state;
  state.login = loginItemEnabled();
  state.awake = settings::keepAwake.read(defaults);
  state.mute = settings::muteMacWhileSending.read(defaults);
  // Another word, or another type, is automatic, as the server reads it.
  const auto lockWord = settings::lockAfterPhoneGoes.read(defaults);
  state.lockAfter = (lockWord ? lockAfterFromWord(*lockWord) : std::nullopt).value_or(LockAfter::automatic);
  state.shelfKeepsNothing = settings::shelfKeepsNothingFromThisMac.read(defaults);
  // As the shelf reads them: an empty folder is none.
  if (auto folder = settings::shelfSaveFolder.read(defaults); folder && !folder->empty()) state.saveFolder = *folder;
  state.asksEachTime = settings::shelfAsksEachTime.read(defaults);
  state.notify = settings::notifyArrivals.read(defaults);
  // This build has no updater of its own: the switch reads off.
  state.autoUpdate = false;
  state.hotKey = ShelfHotKeyChoice::saved(defaults);
  state.hotKeyTaken = services_.hotKey && services_.hotKey->taken();
  if (services_.status) {
    state.screenAllowed = services_.status->preflightScreenCapture();
    state.inputAllowed = services_.status->canPostInput();
  }
  state.local = services_.pairing && services_.pairing->localAllowed();
  if (services_.peers)
    for (const auto& peer : services_.peers->rows()) state.peers.push_back({peer.id, peer.name, peer.live});
  state.curtainAllowed = settings::curtainAllowed.read(defaults);
  state.wakeAllowed = settings::wakeAllowed.read(defaults);
  return state;
}

void SettingsApplier::apply(const LinkSetting& setting) {
  auto* defaults = services_.defaults.get();
  std::visit(
      [&](const auto& change) {
        using Change = std::decay_t<decltype(change)>;
        const auto& value = change.value;
        if constexpr (std::is_same_v<Change, link_setting::Login>) {
          setLoginItem(value);
        } else if constexpr (std::is_same_v<Change, link_setting::Awake>) {
          settings::keepAwake.write(defaults, value);
        } else if constexpr (std::is_same_v<Change, link_setting::Mute>) {
          settings::muteMacWhileSending.write(defaults, value);
        } else if constexpr (std::is_same_v<Change, link_setting::LockAfterChoice>) {
          settings::lockAfterPhoneGoes.write(defaults, std::string(word(value)));
          Log::info("lock after the phone goes: " + std::string(word(value)));
        } else if constexpr (std::is_same_v<Change, link_setting::ShelfKeepsNothing>) {
          setShelfKeepsNothing(value);
        } else if constexpr (std::is_same_v<Change, link_setting::Local>) {
          if (services_.pairing) services_.pairing->setLocalAllowed(value);
        } else if constexpr (std::is_same_v<Change, link_setting::SaveFolder>) {
          setSaveFolder(value);
        } else if constexpr (std::is_same_v<Change, link_setting::AsksEachTime>) {
          settings::shelfAsksEachTime.write(defaults, value);
        } else if constexpr (std::is_same_v<Change, link_setting::Notify>) {
          settings::notifyArrivals.write(defaults, value);
        } else if constexpr (std::is_same_v<Change, link_setting::HotKey>) {
          setHotKey(value);
        } else if constexpr (std::is_same_v<Change, link_setting::AutoUpdate>) {
          // No updater in this build: nothing to switch.
        } else if constexpr (std::is_same_v<Change, link_setting::CurtainAllowed>) {
          settings::curtainAllowed.write(defaults, value);
          Log::info(std::string("curtain allowed: ") + yesNo(value));
        } else if constexpr (std::is_same_v<Change, link_setting::WakeAllowed>) {
          settings::wakeAllowed.write(defaults, value);
          Log::info(std::string("wake allowed: ") + yesNo(value));
        }
      },
      setting);
}

void SettingsApplier::setSaveFolder(const std::optional<std::filesystem::path>& folder) {
  auto* defaults = services_.defaults.get();
  writeSaveFolder(defaults, folder, services_.shelf ? services_.shelf->downloadsFolder() : std::filesystem::path());
  Log::info(std::string("shelf save folder: ") + (settings::shelfSaveFolder.read(defaults) ? "chosen" : "Downloads"));
}

void SettingsApplier::setHotKey(const ShelfHotKeyChoice& choice) {
  settings::shelfHotKeyCombo.write(services_.defaults.get(), choice.text());
  Log::info("shelf hot key: " + choice.title());
}

void SettingsApplier::pauseHotKey(bool pause) {
  auto& hotKey = services_.hotKey;
  if (!hotKey) return;
  if (pause) {
    hotKey->unregister();
  } else {
    hotKey->registerChoice(hotKey->current());
  }
}

AlertContent SettingsApplier::keepNothingQuestion(size_t count) {
  AlertContent content;
  content.message =
      "今ある" + std::string(DesktopWords::thisComputer) + "のコピー（" + std::to_string(count) + " 件）も消しますか？";
  content.informative = "固定したものは残ります。";
  content.buttons = {{"消す", false, true}, {"残す"}};
  return content;
}

void SettingsApplier::setShelfKeepsNothing(bool keepsNothing) {
  settings::shelfKeepsNothingFromThisMac.write(services_.defaults.get(), keepsNothing);
  Log::info(std::string("shelf keeps this Mac's copies: ") + yesNo(!keepsNothing));
  auto& shelf = services_.shelf;
  if (!shelf || !keepsNothing || !services_.alerts) return;
  const auto count = shelf->unpinnedCount(std::string(api::ShelfAccess::thisMacKind));
  if (count == 0) return;
  AlertContent content = keepNothingQuestion(count);
  ModelessAlerts::Options options;
  options.id = clearQuestionID;
  options.escape = ModelessAlerts::firstButton + 1;
  services_.alerts->show(std::move(content), options, [weak = weak_from_this()](int response) {
    auto self = weak.lock();
    if (!self || response != ModelessAlerts::firstButton) return;
    self->services_.shelf->clearUnpinned(std::string(api::ShelfAccess::thisMacKind));
  });
}

void SettingsApplier::chooseSaveFolder() {
  auto reload = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reload();
  };
  if (!services_.fileDialog) {
    reload();
    return;
  }
  platform::FileDialog::FolderRequest request;
  request.message = "保存先のフォルダーを選んでください";
  request.prompt = "選ぶ";
  if (services_.shelf) request.start = services_.shelf->saveFolder();
  if (services_.settingsWindow) request.parentWindow = services_.settingsWindow();
  services_.fileDialog->chooseFolder(request,
                                     [weak = weak_from_this(), reload](std::optional<std::filesystem::path> folder) {
                                       auto self = weak.lock();
                                       if (self && folder) {
                                         self->apply(link_setting::SaveFolder{folder});
                                         self->apply(link_setting::AsksEachTime{false});
                                       }
                                       reload();
                                     });
}

bool SettingsApplier::loginItemEnabled() const { return services_.loginItem && services_.loginItem->enabled(); }

void SettingsApplier::setLoginItem(bool enabled) {
  if (!services_.loginItem) return;
  // The window learns the real state at its next read.
  if (auto error = services_.loginItem->setEnabled(enabled)) Log::info("login item change failed: " + *error);
}

std::optional<std::string> SettingsApplier::localNetworkText(std::optional<tavrin::WakeRefusal> refusal) {
  if (!refusal) return std::nullopt;
  if (*refusal == tavrin::WakeRefusal::denied)
    return "合図を送れませんでした。ファイアウォールなどが、同じネットワークへの送信を止めていないか確かめてください。";
  return "家のネットワークが見つかりません。";
}

void SettingsApplier::buildSettings(const std::shared_ptr<LinkSettingsModel>& model) {
  model_ = model;
  auto weak = weak_from_this();
  // Each holds the applier weakly and does nothing once it is gone; the
  // reader then answers the fixed state.
  auto call = [weak](auto method) {
    return [weak, method](auto&&... arguments) {
      if (auto self = weak.lock()) ((*self).*method)(std::forward<decltype(arguments)>(arguments)...);
    };
  };
  auto action = [weak](std::function<void()> Services::*member) {
    return [weak, member] {
      auto self = weak.lock();
      if (self && self->services_.*member) (self->services_.*member)();
    };
  };
  model->read = [weak] {
    auto self = weak.lock();
    return self ? self->read() : fixedState();
  };
  model->removePeer = [weak](const std::string& id) {
    auto self = weak.lock();
    if (self && self->services_.peers) self->services_.peers->remove(id);
  };
  // The check needs only the status door: it runs even after the applier went.
  model->checkLocalNetwork = [status = services_.status](LinkSettingsModel::CheckAnswer answer) {
    if (!status) {
      if (answer) answer(localNetworkText(tavrin::WakeRefusal::noNetwork));
      return;
    }
    status->probeLocalNetwork([answer = std::move(answer)](std::optional<tavrin::WakeRefusal> refusal) {
      if (answer) answer(localNetworkText(refusal));
    });
  };
  model->change = call(&SettingsApplier::apply);
  model->regenerate = action(&Services::regenerate);
  model->chooseSaveFolder = call(&SettingsApplier::chooseSaveFolder);
  model->pauseHotKey = call(&SettingsApplier::pauseHotKey);
  model->openScreenSettings = action(&Services::openScreenSettings);
  model->openAccessibilitySettings = action(&Services::openAccessibilitySettings);
  model->openGuide = action(&Services::openGuide);
}

void SettingsApplier::reload() const {
  if (auto model = model_.lock()) model->reload();
}

void SettingsApplier::queueReload() {
  services_.main->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reload();
  });
}

}  // namespace qel::app
