#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/look/desktop_words.h"
#include "app/settings/settings_page_model.h"
#include "core/fit_state.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/host_kit.h"
#include "platform/defaults.h"
#include "platform/login_item.h"

namespace qel::app {

// The plain models of the settings pages (the clipboard page's is
// clipboard_page.h). Each owns its page's state, follows the settings
// entries it shows, names its texts and carries its controls' changes out:
// a switch writes its setting through the catalogue entry and nothing else,
// as the setting's owner follows the key; the two that are no stored
// setting (the login item, local connections) go to their service. What
// each page needs is given at make. Main queue only (see
// SettingsPageModel); every tie holds its page weakly.

struct GeneralPageState {
  bool login = false;
  bool awake = false;
  // This build has no updater of its own: it reads off.
  bool autoUpdate = false;
  bool operator==(const GeneralPageState&) const = default;
};

class GeneralPage final : public SettingsPageModel<GeneralPage, GeneralPageState> {
 public:
  static constexpr std::string_view startSection = "起動と電源";
  static constexpr std::string_view loginTitle = "ログイン時に起動";
  static constexpr auto awakeTitle = joined(DesktopWords::computer, "をスリープさせない（外出用）");
  static constexpr auto awakeDescription = joined("だれもつないでいなくても、外から", DesktopWords::thisComputer,
                                                  "に届くようにします。画面は消えてロックされます。");
  static constexpr std::string_view updatesSection = "アップデート";
  static constexpr std::string_view autoUpdateTitle = "アップデートを自動で確認";
  static constexpr std::string_view autoUpdateDescription = "新しい版があれば知らせます。";
  static constexpr std::string_view versionTitle = "いまの版";

  struct Services {
    tavrin::QueuePtr main;
    // May be null: every setting then reads as when absent.
    std::shared_ptr<platform::Defaults> defaults;
    // Starting the host at login; none: it reads off and changes nothing.
    std::shared_ptr<platform::LoginItem> loginItem;
  };
  static std::shared_ptr<GeneralPage> make(Services services);

  SettingBinding<bool> login() { return binding(&State::login, &GeneralPage::setLogin); }
  SettingBinding<bool> awake() { return binding(&State::awake, &GeneralPage::setAwake); }
  SettingBinding<bool> autoUpdate() { return binding(&State::autoUpdate, &GeneralPage::setAutoUpdate); }

  using State = GeneralPageState;
  State read() const;

 private:
  explicit GeneralPage(Services services);
  void setLogin(bool on);
  void setAwake(bool on);
  void setAutoUpdate(bool) {}
  Services services_;
};

struct SoundAndLockPageState {
  bool mute = true;
  LockAfter lockAfter = LockAfter::automatic;
  bool curtainAllowed = true;
  bool operator==(const SoundAndLockPageState&) const = default;
};

class SoundAndLockPage final : public SettingsPageModel<SoundAndLockPage, SoundAndLockPageState> {
 public:
  static constexpr std::string_view soundSection = "音";
  static constexpr auto muteTitle = joined("接続先で鳴らす間は", DesktopWords::thisComputer, "を消音");
  static constexpr std::string_view lockSection = "ロック";
  static constexpr auto lockTitle = joined("切れたら", DesktopWords::computer, "をロック");
  // The lock choice's segments, in order.
  struct LockChoice {
    LockAfter choice;
    std::string_view title;
  };
  static constexpr LockChoice lockChoices[] = {
      {LockAfter::automatic, "自動"}, {LockAfter::always, "いつも"}, {LockAfter::never, "しない"}};
  static constexpr std::string_view curtainSection = "カーテン";
  static constexpr auto curtainFooter = joined("iPhone などから頼まれると、つないでいる間", DesktopWords::thisComputer,
                                               "の画面を幕で隠し、ここのキーボードとマウスも止めます。切れると、",
                                               DesktopWords::computer, "をロックしてから幕を外します。");
  static constexpr std::string_view curtainTitle = "接続先から画面を隠すのを許す";

  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<platform::Defaults> defaults;
  };
  static std::shared_ptr<SoundAndLockPage> make(Services services);

  SettingBinding<bool> mute() { return binding(&State::mute, &SoundAndLockPage::setMute); }
  SettingBinding<LockAfter> lockAfter() { return binding(&State::lockAfter, &SoundAndLockPage::setLockAfter); }
  SettingBinding<bool> curtainAllowed() { return binding(&State::curtainAllowed, &SoundAndLockPage::setCurtain); }
  // The line under the lock choice.
  static std::string lockNote(LockAfter choice);

  using State = SoundAndLockPageState;
  State read() const;

 private:
  explicit SoundAndLockPage(Services services);
  void setMute(bool on);
  void setLockAfter(LockAfter choice);
  void setCurtain(bool allowed);
  Services services_;
};

// Another host that shares the clipboard list.
struct PeerRow {
  std::string id;
  // As shown; it comes from the other host.
  std::string name;
  // Its shelf connection is up.
  bool live = false;
  bool operator==(const PeerRow&) const = default;
};

struct PeersPageState {
  std::vector<PeerRow> peers;
  bool wakeAllowed = true;
  bool operator==(const PeersPageState&) const = default;
};

// Also a kit listener: the other hosts' changes read the list again.
class PeersPage final : public SettingsPageModel<PeersPage, PeersPageState>, public HostEvents {
 public:
  static constexpr auto listFooter =
      joined("クリップボードの一覧を、", DesktopWords::otherComputers, "の Tavrin Veru と分け合います。分け合う",
             DesktopWords::computer, "は iPhone で選びます。");
  static constexpr std::string_view noPeers = "まだありません。iPhone の 設定 › クリップボード で選べます。";
  static constexpr std::string_view removeButton = "外す";
  static constexpr std::string_view wakeSection = "起こす";
  static constexpr auto wakeFooter = joined(
      "Tavrin から頼まれたとき、", DesktopWords::thisComputer, "が同じネットワークの眠っている", DesktopWords::computer,
      "に起こす合図（Wake-on-LAN）を送ります。ファイアウォールなどに止められていないか、一度ここで確かめて"
      "おいてください。");
  static constexpr std::string_view wakeTitle = "同じネットワークの機器を起こす";
  static constexpr std::string_view checkTitle = "ローカルネットワークの許可";
  static constexpr std::string_view checkButton = "確かめる";

  // Calls `answer` once: nothing when wake packets can go out, else why not.
  using CheckAnswer = std::function<void(std::optional<std::string> problem)>;
  // Answers whether wake packets can go out: nothing, or the refusal.
  using Probe = std::function<void(std::function<void(std::optional<tavrin::WakeRefusal>)> answer)>;

  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<platform::Defaults> defaults;
    // The other hosts as last heard; empty: none.
    std::function<std::vector<PeerRow>()> peers;
    // Stops sharing with another host; empty: nothing.
    std::function<void(const std::string& id)> removePeer;
    // Empty: the check answers that no network was found.
    Probe probeLocalNetwork;
  };
  static std::shared_ptr<PeersPage> make(Services services);

  SettingBinding<bool> wakeAllowed() { return binding(&State::wakeAllowed, &PeersPage::setWakeAllowed); }
  // Stops sharing with another host, and reads the state again.
  void remove(const std::string& id);
  // The local-network check; `answer` comes later, on the main queue, and
  // also once the page is gone.
  void checkLocalNetwork(CheckAnswer answer);
  // The second line of another host's row.
  static std::string peerLine(bool live);
  // The local-network check's answer as the page shows it.
  static std::optional<std::string> localNetworkText(std::optional<tavrin::WakeRefusal> refusal);

  void peersChanged() override { queueReload(); }

  using State = PeersPageState;
  State read() const;

 private:
  explicit PeersPage(Services services);
  void setWakeAllowed(bool allowed);
  Services services_;
};

struct PassphrasePageState {
  bool operator==(const PassphrasePageState&) const = default;
};

class PassphrasePage final : public SettingsPageModel<PassphrasePage, PassphrasePageState> {
 public:
  static constexpr std::string_view regenerateTitle = "合言葉を作り直す";
  static constexpr std::string_view regenerateDescription =
      "つないだ機器はすべて切れ、新しい接続用の QR コードでつなぎ直します。";
  static constexpr std::string_view regenerateButton = "作り直す…";

  struct Services {
    tavrin::QueuePtr main;
    // Asks, then makes a new token; empty: nothing.
    std::function<void()> regenerate;
  };
  static std::shared_ptr<PassphrasePage> make(Services services);

  void regenerate();

  using State = PassphrasePageState;
  State read() const { return {}; }

 private:
  explicit PassphrasePage(Services services) : SettingsPageModel(services.main), services_(std::move(services)) {}
  Services services_;
};

struct PermissionsPageState {
  bool screenAllowed = false;
  bool inputAllowed = false;
  bool operator==(const PermissionsPageState&) const = default;
};

class PermissionsPage final : public SettingsPageModel<PermissionsPage, PermissionsPageState> {
 public:
  // Named as the first-run guide names them: what each lets the device do.
  static constexpr std::string_view screenTitle = "画面を映す";
  static constexpr std::string_view inputTitle = "操作を届ける";
  // A permission not given yet: the button that asks for it, where the
  // guide's does.
  static constexpr auto openButton = joined(DesktopWords::settings, "を開く…");
  static constexpr std::string_view granted = "許可済み";
  static constexpr std::string_view guideTitle = "はじめの案内";
  static constexpr std::string_view guideButton = "はじめの案内を開く…";

  struct Services {
    tavrin::QueuePtr main;
    // Whether the screen may be captured and input posted; empty: no.
    std::function<bool()> screenAllowed;
    std::function<bool()> inputAllowed;
    // The buttons; empty: nothing.
    std::function<void()> openScreenSettings;
    std::function<void()> openAccessibilitySettings;
    std::function<void()> openGuide;
  };
  static std::shared_ptr<PermissionsPage> make(Services services);

  void openScreenSettings();
  void openAccessibilitySettings();
  void openGuide();

  using State = PermissionsPageState;
  State read() const;

 private:
  explicit PermissionsPage(Services services) : SettingsPageModel(services.main), services_(std::move(services)) {}
  Services services_;
};

struct TestingPageState {
  bool local = false;
  bool operator==(const TestingPageState&) const = default;
};

class TestingPage final : public SettingsPageModel<TestingPage, TestingPageState> {
 public:
  static constexpr auto localTitle = joined(DesktopWords::thisComputer, "からの接続を許可");

  struct Services {
    tavrin::QueuePtr main;
    // Connections from this machine itself (never stored); empty: off.
    std::function<bool()> localAllowed;
    std::function<void(bool)> setLocalAllowed;
  };
  static std::shared_ptr<TestingPage> make(Services services);

  SettingBinding<bool> local() { return binding(&State::local, &TestingPage::setLocal); }

  using State = TestingPageState;
  State read() const;

 private:
  explicit TestingPage(Services services) : SettingsPageModel(services.main), services_(std::move(services)) {}
  void setLocal(bool allowed);
  Services services_;
};

}  // namespace qel::app
