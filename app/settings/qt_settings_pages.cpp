#include "app/settings/qt_settings_pages.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>

#include "app/look/qt_controls.h"
#include "app/look/qt_look.h"
#include "app/settings/link_settings_texts.h"
#include "app/settings/qt_settings_palette.h"
#include "app/settings/settings_page_models.h"
#include "core/localized.h"
#include "core/weak_call.h"

namespace qel::app {

namespace {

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

void general(SettingsForm& form, const SettingsPageContext& context) {
  using Page = GeneralPage;
  auto& model = *context.model->models().general;
  auto& power = form.section(tr(Page::startSection));
  form.toggle(power, tr(Page::loginTitle), {}, model.login());
  form.toggle(power, tr(Page::awakeTitle), tr(Page::awakeDescription), model.awake());
  auto& updates = form.section(tr(Page::updatesSection));
  if (context.build.canUpdate)
    form.toggle(updates, tr(Page::autoUpdateTitle), tr(Page::autoUpdateDescription), model.autoUpdate());
  auto* version = secondaryLabel(qtText(LinkSettingsTexts::version(context.build.version)));
  version->setFont(viewFont(13));
  version->setWordWrap(false);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  updates.addRow(tr(Page::versionTitle), {}, version);
}

void soundAndLock(SettingsForm& form, const SettingsPageContext& context) {
  using Page = SoundAndLockPage;
  auto& model = *context.model->models().soundAndLock;
  auto& sound = form.section(tr(Page::soundSection));
  form.toggle(sound, tr(Page::muteTitle), {}, model.mute());

  auto& lock = form.section(tr(Page::lockSection));
  auto binding = model.lockAfter();
  auto* segments = new QWidget();
  auto* layout = new QHBoxLayout(segments);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* group = new QButtonGroup(segments);
  group->setExclusive(true);
  for (const auto& [choice, title] : Page::lockChoices) {
    auto* segment = new SegmentButton(tr(title), segments);
    group->addButton(segment, int(choice));
    layout->addWidget(segment);
  }
  QObject::connect(group, &QButtonGroup::idClicked, segments,
                   [set = binding.set](int id) { set(static_cast<LockAfter>(id)); });
  auto row = lock.addRow(tr(Page::lockTitle), {}, segments);
  const auto follow = [group, row, get = binding.get] {
    const auto choice = get();
    const QSignalBlocker quiet(group);
    if (auto* segment = group->button(int(choice))) segment->setChecked(true);
    row.setDescription(qtText(Page::lockNote(choice)));
  };
  follow();
  form.onRefresh(follow);

  auto& curtain = form.section(tr(Page::curtainSection), tr(Page::curtainFooter));
  form.toggle(curtain, tr(Page::curtainTitle), {}, model.curtainAllowed());
}

void peers(SettingsForm& form, const SettingsPageContext& context) {
  using Page = PeersPage;
  const auto& model = context.model->models().peers;
  auto& list = form.section({}, tr(Page::listFooter));
  if (model->state().peers.empty()) list.addNote(tr(Page::noPeers));
  for (const auto& peer : model->state().peers) {
    auto* remove = pushButton(Page::removeButton, [weak = std::weak_ptr<PeersPage>(model), id = peer.id] {
      if (auto held = weak.lock()) held->remove(id);
    });
    // The name comes from the other host: shown as it is, never as markup.
    auto row = list.addRow(qtText(peer.name), qtText(Page::peerLine(peer.live)), remove);
    row.title->setToolTip(qtText(peer.name).toHtmlEscaped());
  }

  auto& wake = form.section(tr(Page::wakeSection), tr(Page::wakeFooter));
  form.toggle(wake, tr(Page::wakeTitle), {}, model->wakeAllowed());
  auto* check = pushButton(Page::checkButton, [weak = std::weak_ptr<PeersPage>(model), note = context.localNetwork] {
    if (auto held = weak.lock(); held && note) note->check(*held);
  });
  auto row = wake.addRow(tr(Page::checkTitle), {}, check);
  const auto follow = [check, row, weak = std::weak_ptr<PeersPage>(model), note = context.localNetwork] {
    if (auto held = weak.lock()) check->setEnabled(held->state().wakeAllowed);
    const auto text = note ? note->text() : std::nullopt;
    row.setDescription(text ? qtText(*text) : QString());
  };
  follow();
  form.onRefresh(follow);
}

void passphrase(SettingsForm& form, const SettingsPageContext& context) {
  using Page = PassphrasePage;
  form.section().addRow(
      tr(Page::regenerateTitle), tr(Page::regenerateDescription),
      pushButton(Page::regenerateButton, tavrin::weakly(context.model->models().passphrase, &Page::regenerate)));
}

// Allowed: "許可済み" with its mark; else the button that asks for it.
QWidget* permission(bool allowed, std::function<void()> open) {
  if (!allowed) return pushButton(PermissionsPage::openButton, std::move(open));
  auto* granted = new QWidget();
  auto* layout = new QHBoxLayout(granted);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* mark = new QLabel(granted);
  mark->setObjectName("grantedMark");
  // In the colour of the text beside it, whichever the appearance.
  followAppearance(*mark, [mark] {
    const int dpr = static_cast<int>(std::ceil(mark->devicePixelRatioF()));
    QImage image = symbolImage("checkmark.circle", 14 * dpr, symbolColour(*mark, ColourRole::secondary));
    image.setDevicePixelRatio(dpr);
    mark->setPixmap(QPixmap::fromImage(image));
  });
  auto* text = secondaryLabel(tr(PermissionsPage::granted), granted);
  text->setFont(viewFont(13));
  text->setWordWrap(false);
  text->setObjectName("granted");
  layout->addWidget(mark);
  layout->addWidget(text);
  return granted;
}

void permissions(SettingsForm& form, const SettingsPageContext& context) {
  using Page = PermissionsPage;
  const auto& model = context.model->models().permissions;
  const auto& state = model->state();
  auto& asks = form.section();
  asks.addRow(tr(Page::screenTitle), {},
              permission(state.screenAllowed, tavrin::weakly(model, &Page::openScreenSettings)));
  asks.addRow(tr(Page::inputTitle), {},
              permission(state.inputAllowed, tavrin::weakly(model, &Page::openAccessibilitySettings)));
  form.section().addRow(tr(Page::guideTitle), {},
                        pushButton(Page::guideButton, tavrin::weakly(model, &Page::openGuide)));
}

void testing(SettingsForm& form, const SettingsPageContext& context) {
  form.toggle(form.section(), tr(TestingPage::localTitle), {}, context.model->models().testing->local());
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

std::string settingsPageShape(LinkSettingsPage page, const LinkSettingsModel& model) {
  std::string shape(facts(page).raw);
  if (page == LinkSettingsPage::peers) {
    for (const auto& peer : model.models().peers->state().peers) {
      shape += '\n' + peer.id + '\t' + peer.name + (peer.live ? "\t1" : "\t0");
    }
  } else if (page == LinkSettingsPage::permissions) {
    const auto& state = model.models().permissions->state();
    shape += state.screenAllowed ? ":1" : ":0";
    shape += state.inputAllowed ? ":1" : ":0";
  }
  return shape;
}

}  // namespace qel::app
