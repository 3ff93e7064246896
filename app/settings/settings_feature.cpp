#include "app/settings/settings_feature.h"

#include "app/connect/connect_controller.h"
#include "app/guide/first_run_guide.h"
#include "app/guide/guide_feature.h"
#include "core/weak_call.h"

namespace qel::app {

namespace {

// Each page of the window, given what it shows and what it changes.
SettingsPageModels makePages(const FeatureContext& context, std::function<uint64_t()> settingsWindow) {
  const auto& main = context.queues.main;
  const auto& defaults = context.defaults;
  auto& kit = *context.kit;
  SettingsPageModels pages;
  pages.general = GeneralPage::make({main, defaults, context.desktop.loginItem});
  pages.soundAndLock = SoundAndLockPage::make({main, defaults});
  pages.clipboard = ClipboardPage::make({main, defaults, kit.shelfAccess(), context.registry->find<ShelfHotKey>(),
                                         context.alerts, context.desktop.fileDialog, settingsWindow});

  PeersPage::Services peers{main, defaults, {}, {}, {}};
  // None: this run shares with no other host.
  if (auto shelves = kit.peerShelves()) {
    peers.peers = [shelves] {
      std::vector<PeerRow> rows;
      for (const auto& peer : shelves->rows()) rows.push_back({peer.id, peer.name, peer.live});
      return rows;
    };
    peers.removePeer = [shelves](const std::string& id) { shelves->remove(id); };
  }
  const auto status = kit.hostStatus();
  if (status)
    peers.probeLocalNetwork = [status](std::function<void(std::optional<tavrin::WakeRefusal>)> answer) {
      status->probeLocalNetwork(std::move(answer));
    };
  pages.peers = PeersPage::make(std::move(peers));

  // Asked from the settings window: the question opens over it.
  pages.passphrase = PassphrasePage::make({main, [connect = context.later<ConnectController>(), settingsWindow] {
                                             if (auto held = connect()) held->regenerate(settingsWindow());
                                           }});

  PermissionsPage::Services permissions{main, {}, {}, {}, {}, {}};
  if (status) {
    permissions.screenAllowed = [status] { return status->preflightScreenCapture(); };
    permissions.inputAllowed = [status] { return status->canPostInput(); };
  }
  const auto guide = context.later<GuideFeature>();
  permissions.openScreenSettings = [guide] {
    if (auto held = guide()) held->askScreen();
  };
  permissions.openAccessibilitySettings = [guide] {
    if (auto held = guide()) held->askInput();
  };
  // Without a window for the guide there is none.
  permissions.openGuide = [firstRun = context.later<FirstRunGuide>()] {
    if (auto held = firstRun()) held->open(false);
  };
  pages.permissions = PermissionsPage::make(std::move(permissions));

  TestingPage::Services testing{main, {}, {}};
  if (auto pairing = kit.pairing()) {
    testing.localAllowed = [pairing] { return pairing->localAllowed(); };
    testing.setLocalAllowed = [pairing](bool allowed) { pairing->setLocalAllowed(allowed); };
  }
  pages.testing = TestingPage::make(std::move(testing));
  return pages;
}

}  // namespace

std::shared_ptr<Feature> makeSettingsFeature(const FeatureContext& context) {
  return std::make_shared<SettingsFeature>(context);
}

SettingsFeature::SettingsFeature(const FeatureContext& context) {
  // The picker of the save folder is modal on the window while it shows.
  auto window = std::make_shared<std::weak_ptr<SettingsOpener>>();
  auto pages = makePages(context, [window] {
    auto held = window->lock();
    return held ? held->windowNumber() : uint64_t{0};
  });
  model_ = LinkSettingsModel::make(context.queues.main, context.defaults, pages);
  context.registry->provide(model_);
  context.registry->provide(pages.general);
  context.registry->provide(pages.soundAndLock);
  context.registry->provide(pages.clipboard);
  context.registry->provide(pages.peers);
  context.registry->provide(pages.passphrase);
  context.registry->provide(pages.permissions);
  context.registry->provide(pages.testing);
  const auto& kit = context.views.settingsWindow;
  if (context.hasTray() && kit.makeWindow) {
    HotKeyRecorder::Services keys{context.desktop.keyMonitor,
                                  context.environment ? context.environment->keyLayout() : nullptr,
                                  context.desktop.beep};
    SettingsBuildFacts build{context.run->canUpdate(), context.version};
    opener_ = SettingsOpener::make(
        {model_, context.defaults,
         [make = kit.makeWindow, model = model_, main = context.queues.main, build,
          keys](std::function<void()> closed) { return make(model, main, build, keys, std::move(closed)); },
         kit.optionHeld});
    *window = opener_;
    context.registry->provide(opener_);
  }
}

void SettingsFeature::addCommands(MenuCommands& commands) {
  if (opener_) commands.handle(MenuCommand::openSettings, tavrin::weakly(opener_, &SettingsOpener::open));
}

void SettingsFeature::stop() {
  if (opener_) opener_->keepFrame();
}

}  // namespace qel::app
