#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/look/desktop_words.h"
#include "app/settings/link_settings_model.h"

namespace qel::app {

// The plain models of the settings pages (the clipboard page's is
// clipboard_page.h): each names its page's texts and gives its controls'
// ties to the settings model. A switch's binding writes its setting, which
// its owner follows; a button calls the model's closure. What they show is
// the settings model's state, which follows the settings' keys, so a
// change made anywhere is drawn again. Every tie holds the model weakly.
// Main queue only.
using SettingsModelPtr = std::shared_ptr<LinkSettingsModel>;

struct GeneralPage {
  static constexpr std::string_view startSection = "起動と電源";
  static constexpr std::string_view loginTitle = "ログイン時に起動";
  static constexpr auto awakeTitle = joined(DesktopWords::computer, "をスリープさせない（外出用）");
  static constexpr auto awakeDescription = joined("だれもつないでいなくても、外から", DesktopWords::thisComputer,
                                                  "に届くようにします。画面は消えてロックされます。");
  static constexpr std::string_view updatesSection = "アップデート";
  static constexpr std::string_view autoUpdateTitle = "アップデートを自動で確認";
  static constexpr std::string_view autoUpdateDescription = "新しい版があれば知らせます。";
  static constexpr std::string_view versionTitle = "いまの版";

  static LinkSettingsModel::Binding<bool> login(const SettingsModelPtr& model);
  static LinkSettingsModel::Binding<bool> awake(const SettingsModelPtr& model);
  static LinkSettingsModel::Binding<bool> autoUpdate(const SettingsModelPtr& model);
};

struct SoundAndLockPage {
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

  static LinkSettingsModel::Binding<bool> mute(const SettingsModelPtr& model);
  static LinkSettingsModel::Binding<LockAfter> lockAfter(const SettingsModelPtr& model);
  static LinkSettingsModel::Binding<bool> curtainAllowed(const SettingsModelPtr& model);
  // The line under the lock choice.
  static std::string lockNote(LockAfter choice);
};

struct PeersPage {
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

  static LinkSettingsModel::Binding<bool> wakeAllowed(const SettingsModelPtr& model);
  // Stops sharing with another host, and reads the state again.
  static std::function<void()> remove(const SettingsModelPtr& model, std::string id);
  // The second line of another host's row.
  static std::string peerLine(bool live);
};

struct PassphrasePage {
  static constexpr std::string_view regenerateTitle = "合言葉を作り直す";
  static constexpr std::string_view regenerateDescription =
      "つないだ機器はすべて切れ、新しい接続用の QR コードでつなぎ直します。";
  static constexpr std::string_view regenerateButton = "作り直す…";

  static std::function<void()> regenerate(const SettingsModelPtr& model);
};

struct PermissionsPage {
  static constexpr std::string_view screenTitle = "画面収録";
  static constexpr std::string_view inputTitle = "操作（アクセシビリティ）";
  // A permission not given yet: the button that asks for it.
  static constexpr std::string_view openButton = "設定を開く…";
  static constexpr std::string_view granted = "許可済み";
  static constexpr std::string_view guideTitle = "はじめの案内";
  static constexpr std::string_view guideButton = "はじめの案内を開く…";

  static std::function<void()> openScreenSettings(const SettingsModelPtr& model);
  static std::function<void()> openAccessibilitySettings(const SettingsModelPtr& model);
  static std::function<void()> openGuide(const SettingsModelPtr& model);
};

struct TestingPage {
  static constexpr auto localTitle = joined(DesktopWords::thisComputer, "からの接続を許可");

  static LinkSettingsModel::Binding<bool> local(const SettingsModelPtr& model);
};

}  // namespace qel::app
