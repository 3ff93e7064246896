#include "hostkit/host_description.h"

#include "hostkit/input/input_injector.h"
#include "hostkit/input/system_actions.h"
#include "hostkit/session/display_selection.h"
#include "platform/display_configuration.h"

namespace qel {

void HostDescription::add(std::string name, Step step) {
  std::lock_guard lock(mutex_);
  steps_.emplace_back(std::move(name), std::move(step));
}

std::vector<std::string> HostDescription::steps() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& step : steps_) names.push_back(step.first);
  return names;
}

tavrin::HostInfo HostDescription::describe() const {
  tavrin::HostInfo info;
  auto& selection = *services_.selection;
  const auto bounds = selection.bounds();
  info.displayWidth = bounds.width;
  info.displayHeight = bounds.height;
  // XTest posts without asking anyone's leave.
  info.accessibilityTrusted = true;
  info.keyboard = InputInjector::physicalKeyboard(services_.keyboards);
  info.displays = selection.listed();
  info.displayID = selection.shownID();
  info.os = "linux";

  std::vector<std::string> actions;
  if (services_.actions) actions = services_.actions->supportedActions();
  actions.emplace_back(tavrin::HostInfo::allDisplays);
  if (services_.configuration && services_.configuration->changesModes())
    actions.emplace_back(tavrin::HostInfo::fitDesktop);
  info.actions = std::move(actions);

  std::vector<Step> steps;
  {
    std::lock_guard lock(mutex_);
    for (const auto& step : steps_) steps.push_back(step.second);
  }
  for (const auto& step : steps) step(info);
  return info;
}

}  // namespace qel
