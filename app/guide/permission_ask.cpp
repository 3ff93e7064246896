#include "app/guide/permission_ask.h"

#include "app/guide/first_run_guide_policy.h"
#include "core/queue_check.h"

namespace qel::app {

void PermissionAsk::screen(bool askedBefore) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  ask(
      FirstRunGuidePolicy::askedScreenKey, askedBefore,
      [this] { return services_.host && services_.host->preflightScreenCapture(); }, services_.panes.screenCapture);
}

void PermissionAsk::input(bool askedBefore) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  ask(
      FirstRunGuidePolicy::askedInputKey, askedBefore,
      [this] { return services_.host && services_.host->canPostInput(); }, services_.panes.accessibility);
}

void PermissionAsk::ask(const settings::Boolean& asked, bool askedBefore, const std::function<bool()>& granted,
                        const std::optional<std::string>& pane) {
  auto* defaults = services_.defaults.get();
  const bool firstTime = !askedBefore && !asked.read(defaults);
  if (defaults) defaults->set(asked.key, true);
  if (services_.activate) services_.activate();
  // Made on every ask, also the first: it is what puts the system's question.
  if (granted() || firstTime) return;
  if (!pane || !services_.workspace || !services_.worker) return;
  if (services_.activate) services_.activate();
  services_.worker->post([workspace = services_.workspace, pane = *pane] { workspace->open(pane); });
}

}  // namespace qel::app
