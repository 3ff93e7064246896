#include "app/guide/guide_feature.h"

#include <unistd.h>

#include "app/curtain/hidden_windows.h"
#include "app/guide/first_run_guide_policy.h"
#include "core/weak_call.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

std::shared_ptr<Feature> makeGuideFeature(const FeatureContext& context) {
  auto feature = std::make_shared<GuideFeature>(context);
  context.registry->provide(feature);
  return feature;
}

GuideFeature::GuideFeature(const FeatureContext& context)
    : defaults_(context.defaults), run_(context.run), hasTray_(context.hasTray()) {
  permissionAsk_ = std::make_shared<PermissionAsk>(
      PermissionAsk::Services{context.queues.main, context.defaults, context.kit->hostStatus(), context.workspace(),
                              context.desktop.privacyPanes, nullptr, context.queues.opener});
  context.registry->provide(permissionAsk_);
  if (hasTray_ && context.views.guideWindow) makeGuide(context);
}

void GuideFeature::makeGuide(const FeatureContext& context) {
  FirstRunGuide::Services services;
  services.main = context.queues.main;
  services.defaults = context.defaults;
  services.host = context.kit->hostStatus();
  services.permissions = permissionAsk_;
  services.alerts = context.alerts;
  services.worker = context.queues.worker;
  services.opener = context.queues.opener;
  if (context.environment) {
    services.workspace = context.environment->workspace();
    services.children = context.environment->childProcess();
    if (auto children = context.environment->childProcess())
      services.launch = [children](const std::string& program, const std::vector<std::string>& arguments) {
        return children->startDetached(program, arguments);
      };
  }
  // The file this process runs, resolved now: the shell started to restart
  // it has a /proc/self of its own.
  std::error_code error;
  services.ownExecutable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  services.pid = static_cast<int64_t>(::getpid());
  services.quit = context.quit;
  // The guide's login switch is the desktop's login item.
  if (const auto& login = context.desktop.loginItem) {
    services.login.enabled = [login] { return login->enabled(); };
    services.login.setEnabled = [login](bool on) { return login->setEnabled(on); };
  }
  // Its window stays out of the capture while it is open.
  const auto hidden = context.registry->find<HiddenWindows>();
  services.makeWindow = context.views.guideWindow(
      {tavrin::weakly(hidden, &HiddenWindows::hide), tavrin::weakly(hidden, &HiddenWindows::forget)});
  // The code holds the plain share string, as the pairing window's does.
  services.connectionString = [pairing = context.kit->pairing(),
                               status = context.kit->hostStatus()]() -> std::optional<std::string> {
    const auto address = status->tailscaleAddress();
    if (!address) return std::nullopt;
    return pairing->shareString(*address);
  };
  services.isConnected = [run = std::weak_ptr<AppRun>(run_)] {
    auto held = run.lock();
    return held && held->isConnected();
  };
  guide_ = FirstRunGuide::make(std::move(services));
  context.registry->provide(guide_);
}

bool GuideFeature::askedBefore() const {
  if (guide_) return guide_->askedBefore();
  // Without a guide (no window for it), the policy over the launch's token
  // and the guide's saved page.
  return FirstRunGuidePolicy::askedBefore(run_->hadSavedToken(), settings::firstRunGuideStep.read(defaults_.get()));
}

std::vector<LaunchStep> GuideFeature::launchSteps() {
  if (!guide_) return {};
  return {{LaunchStepId::openGuideIfFirstRun,
           [weak = std::weak_ptr<FirstRunGuide>(guide_), run = std::weak_ptr<AppRun>(run_)] {
             auto guide = weak.lock();
             auto held = run.lock();
             if (guide && held) guide->openIfFirstRun(held->hadSavedToken());
           }}};
}

void GuideFeature::addCommands(MenuCommands& commands) {
  // Without a window for the guide the menu's item does nothing.
  if (!hasTray_) return;
  commands.handle(MenuCommand::openGuide, [weak = std::weak_ptr<FirstRunGuide>(guide_)] {
    if (auto guide = weak.lock()) guide->open(false);
  });
}

std::vector<std::shared_ptr<HostEvents>> GuideFeature::listeners() {
  if (!guide_) return {};
  return {guide_};
}

void GuideFeature::stop() {
  if (guide_) guide_->stop();
}

}  // namespace qel::app
