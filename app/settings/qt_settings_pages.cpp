#include "app/settings/qt_settings_pages.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/look/desktop_words.h"
#include "app/look/qt_look.h"
#include "app/settings/link_settings_texts.h"
#include "app/settings/qt_settings_palette.h"
#include "core/localized.h"

namespace qel::app {

namespace {

using State = LinkSettingsModel::State;
using tavrin::localized;

QString tr(std::string_view text) { return qtText(localized(text)); }

QPushButton* pushButton(std::string_view title, std::function<void()> action) {
  auto* button = new QPushButton(tr(title));
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

// A closure of the model, called as it is when the press comes.
std::function<void()> calling(const std::shared_ptr<LinkSettingsModel>& model,
                              std::function<void()> LinkSettingsModel::*closure) {
  return [weak = std::weak_ptr<LinkSettingsModel>(model), closure] {
    auto held = weak.lock();
    if (held && (held.get()->*closure)) (held.get()->*closure)();
  };
}

template <class Make>
LinkSettingsModel::Binding<bool> flag(const SettingsPageContext& context, bool State::*field) {
  return context.model->binding<bool>(field, [](bool on) { return LinkSetting(Make{on}); });
}

void general(SettingsForm& form, const SettingsPageContext& context) {
  auto& power = form.section(tr("起動と電源"));
  form.toggle(power, tr("ログイン時に起動"), {}, flag<link_setting::Login>(context, &State::login));
  form.toggle(power, tr(joined(DesktopWords::computer, "をスリープさせない（外出用）")),
              tr(joined("だれもつないでいなくても、外から", DesktopWords::thisComputer,
                        "に届くようにします。画面は消えてロックされます。")),
              flag<link_setting::Awake>(context, &State::awake));
  auto& updates = form.section(tr("アップデート"));
  if (context.build.canUpdate)
    form.toggle(updates, tr("アップデートを自動で確認"), tr("新しい版があれば知らせます。"),
                flag<link_setting::AutoUpdate>(context, &State::autoUpdate));
  auto* version = secondaryLabel(qtText(LinkSettingsTexts::version(context.build.version)));
  version->setFont(viewFont(13));
  version->setWordWrap(false);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  updates.addRow(tr("いまの版"), {}, version);
}

void soundAndLock(SettingsForm& form, const SettingsPageContext& context) {
  auto& sound = form.section(tr("音"));
  form.toggle(sound, tr(joined("接続先で鳴らす間は", DesktopWords::thisComputer, "を消音")), {},
              flag<link_setting::Mute>(context, &State::mute));

  auto& lock = form.section(tr("ロック"));
  auto binding = context.model->binding<LockAfter>(
      &State::lockAfter, [](LockAfter choice) { return LinkSetting(link_setting::LockAfterChoice{choice}); });
  auto* segments = new QWidget();
  auto* layout = new QHBoxLayout(segments);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* group = new QButtonGroup(segments);
  group->setExclusive(true);
  const std::pair<LockAfter, std::string_view> choices[] = {
      {LockAfter::automatic, "自動"}, {LockAfter::always, "いつも"}, {LockAfter::never, "しない"}};
  for (const auto& [choice, title] : choices) {
    auto* segment = new QPushButton(tr(title), segments);
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    group->addButton(segment, int(choice));
    layout->addWidget(segment);
  }
  QObject::connect(group, &QButtonGroup::idClicked, segments,
                   [set = binding.set](int id) { set(static_cast<LockAfter>(id)); });
  auto row = lock.addRow(tr(joined("切れたら", DesktopWords::computer, "をロック")), {}, segments);
  const auto follow = [group, row, get = binding.get] {
    const auto choice = get();
    const QSignalBlocker quiet(group);
    if (auto* segment = group->button(int(choice))) segment->setChecked(true);
    row.description->setText(qtText(LinkSettingsTexts::lockNote(choice)));
    row.description->setVisible(true);
  };
  follow();
  form.onRefresh(follow);

  auto& curtain =
      form.section(tr("カーテン"), tr(joined("iPhone などから頼まれると、つないでいる間", DesktopWords::thisComputer,
                                             "の画面を幕で隠し、ここのキーボードとマウスも止めます。切れると、",
                                             DesktopWords::computer, "をロックしてから幕を外します。")));
  form.toggle(curtain, tr("接続先から画面を隠すのを許す"), {},
              flag<link_setting::CurtainAllowed>(context, &State::curtainAllowed));
}

void peers(SettingsForm& form, const SettingsPageContext& context) {
  const auto& model = context.model;
  auto& list = form.section(
      {}, tr(joined("クリップボードの一覧を、", DesktopWords::otherComputers, "の Tavrin Veru と分け合います。分け合う",
                    DesktopWords::computer, "は iPhone で選びます。")));
  if (model->state().peers.empty()) list.addNote(tr("まだありません。iPhone の 設定 › クリップボード で選べます。"));
  for (const auto& peer : model->state().peers) {
    auto* remove = pushButton("外す", [weak = std::weak_ptr<LinkSettingsModel>(model), id = peer.id] {
      auto held = weak.lock();
      if (!held) return;
      if (held->removePeer) held->removePeer(id);
      held->reload();
    });
    // The name comes from the other host: shown as it is, never as markup.
    auto row = list.addRow(qtText(peer.name), qtText(LinkSettingsTexts::peerLine(peer.live)), remove);
    row.title->setToolTip(qtText(peer.name).toHtmlEscaped());
  }

  auto& wake = form.section(
      tr("起こす"),
      tr(joined("Tavrin から頼まれたとき、", DesktopWords::thisComputer, "が同じネットワークの眠っている",
                DesktopWords::computer,
                "に起こす合図（Wake-on-LAN）を送ります。ファイアウォールなどに止められていないか、一度ここで確かめて"
                "おいてください。")));
  form.toggle(wake, tr("同じネットワークの機器を起こす"), {},
              flag<link_setting::WakeAllowed>(context, &State::wakeAllowed));
  auto* check = pushButton("確かめる", [weak = std::weak_ptr<LinkSettingsModel>(model), note = context.localNetwork] {
    if (auto held = weak.lock(); held && note) note->check(*held);
  });
  auto row = wake.addRow(tr("ローカルネットワークの許可"), {}, check);
  const auto follow = [check, row, weak = std::weak_ptr<LinkSettingsModel>(model), note = context.localNetwork] {
    if (auto held = weak.lock()) check->setEnabled(held->state().wakeAllowed);
    const auto text = note ? note->text() : std::nullopt;
    row.setDescription(text ? qtText(*text) : QString());
  };
  follow();
  form.onRefresh(follow);
}

void passphrase(SettingsForm& form, const SettingsPageContext& context) {
  form.section().addRow(tr("合言葉を作り直す"),
                        tr("つないだ機器はすべて切れ、新しい接続用の QR コードでつなぎ直します。"),
                        pushButton("作り直す…", calling(context.model, &LinkSettingsModel::regenerate)));
}

// Allowed: "許可済み" with its mark; else the button that asks for it.
QWidget* permission(bool allowed, std::function<void()> open, const QColor& secondary) {
  if (!allowed) return pushButton("設定を開く…", std::move(open));
  auto* granted = new QWidget();
  auto* layout = new QHBoxLayout(granted);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* mark = new QLabel(granted);
  mark->setPixmap(symbolIcon("checkmark.circle", 14, secondary).pixmap(14, 14));
  auto* text = secondaryLabel(tr("許可済み"), granted);
  text->setFont(viewFont(13));
  text->setWordWrap(false);
  text->setObjectName("granted");
  layout->addWidget(mark);
  layout->addWidget(text);
  return granted;
}

void permissions(SettingsForm& form, const SettingsPageContext& context) {
  const auto& state = context.model->state();
  const auto secondary = form.palette().color(QPalette::PlaceholderText);
  auto& asks = form.section();
  asks.addRow(
      tr("画面収録"), {},
      permission(state.screenAllowed, calling(context.model, &LinkSettingsModel::openScreenSettings), secondary));
  asks.addRow(
      tr("操作（アクセシビリティ）"), {},
      permission(state.inputAllowed, calling(context.model, &LinkSettingsModel::openAccessibilitySettings), secondary));
  form.section().addRow(tr("はじめの案内"), {},
                        pushButton("はじめの案内を開く…", calling(context.model, &LinkSettingsModel::openGuide)));
}

void testing(SettingsForm& form, const SettingsPageContext& context) {
  form.toggle(form.section(), tr(joined(DesktopWords::thisComputer, "からの接続を許可")), {},
              flag<link_setting::Local>(context, &State::local));
}

}  // namespace

void buildSettingsPage(LinkSettingsPage page, SettingsForm& form, const SettingsPageContext& context) {
  using Build = void (*)(SettingsForm&, const SettingsPageContext&);
  static constexpr std::pair<LinkSettingsPage, Build> builders[] = {
      {LinkSettingsPage::general, general},
      {LinkSettingsPage::soundAndLock, soundAndLock},
      {LinkSettingsPage::clipboard, buildClipboardPage},
      {LinkSettingsPage::peers, peers},
      {LinkSettingsPage::passphrase, passphrase},
      {LinkSettingsPage::permissions, permissions},
      {LinkSettingsPage::testing, testing},
  };
  for (const auto& [listed, build] : builders)
    if (listed == page) build(form, context);
}

std::string settingsPageShape(LinkSettingsPage page, const State& state) {
  std::string shape(facts(page).raw);
  if (page == LinkSettingsPage::peers) {
    for (const auto& peer : state.peers) {
      shape += '\n' + peer.id + '\t' + peer.name + (peer.live ? "\t1" : "\t0");
    }
  } else if (page == LinkSettingsPage::permissions) {
    shape += state.screenAllowed ? ":1" : ":0";
    shape += state.inputAllowed ? ":1" : ":0";
  }
  return shape;
}

}  // namespace qel::app
