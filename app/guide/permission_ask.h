#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/queue.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/defaults.h"
#include "platform/privacy_panes.h"
#include "platform/workspace.h"

namespace qel::app {

// The one place that asks for the two permissions the host needs (capturing
// the screen, posting input). The first ask leaves the asking to the
// system's own question; every later ask while the permission is still
// missing also opens the desktop's settings page for it. The permission is
// looked at on every ask. Main queue (checked).
class PermissionAsk {
 public:
  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<platform::Defaults> defaults;
    // The permission checks (which may put the system's question).
    std::shared_ptr<api::HostStatus> host;
    std::shared_ptr<platform::Workspace> workspace;
    platform::PrivacyPanes panes;
    // Brings the application to the front; empty: it has no such step.
    std::function<void()> activate;
    // Where the settings page is opened: the opener's answer takes its
    // time (the run's opener queue). None: nothing is opened.
    tavrin::QueuePtr worker;
  };

  explicit PermissionAsk(Services services) : services_(std::move(services)) {}

  // `askedBefore`: this machine was in use before the guide ever ran on it,
  // so every ask counts as a later one.
  void screen(bool askedBefore);
  void input(bool askedBefore);
  // Whether the desktop has a settings page for either grant.
  bool hasPages() const { return services_.panes.screenCapture || services_.panes.accessibility; }

 private:
  void ask(const settings::Boolean& asked, bool askedBefore, const std::function<bool()>& granted,
           const std::optional<std::string>& pane);

  Services services_;
};

}  // namespace qel::app
