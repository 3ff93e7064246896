#include "app/about/about_feature.h"

#include "app/settings/link_settings_texts.h"

namespace qel::app {

std::shared_ptr<Feature> makeAboutFeature(const FeatureContext& context) {
  return std::make_shared<AboutFeature>(context);
}

AboutFeature::AboutFeature(const FeatureContext& context) : alerts_(context.alerts), version_(context.version) {}

AlertContent AboutFeature::content(const std::string& version) {
  AlertContent about;
  about.message = "Tavrin Veru";
  about.informative = LinkSettingsTexts::version(version);
  about.buttons = {{"OK"}};
  return about;
}

void AboutFeature::show(ModelessAlerts& alerts, const std::string& version) {
  ModelessAlerts::Options options;
  options.id = "about";
  options.escape = ModelessAlerts::firstButton;
  alerts.show(content(version), options, [](int) {});
}

void AboutFeature::addCommands(MenuCommands& commands) {
  commands.handle(MenuCommand::about, [alerts = alerts_, version = version_] {
    if (auto held = alerts.lock()) show(*held, version);
  });
}

}  // namespace qel::app
