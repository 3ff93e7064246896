#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/guide/first_run_guide_model.h"
#include "app/guide/guide_window.h"
#include "app/guide/permission_ask.h"
#include "app/guide/tailscale_sign_in.h"
#include "app/links/desktop_link.h"
#include "core/queue.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/host_status.h"
#include "platform/child_process.h"
#include "platform/defaults.h"
#include "platform/workspace.h"

namespace qel::app {

// The first-run guide: whether it opens at launch, its window and model
// while open, the one-second refresh of what the pages show, the saved
// page, the login item, getting Tailscale, the restart after the screen
// permission, and closing. One for the whole run, made by the app root.
// Main queue (checked at each call but make()); every closure it hands out
// holds it weakly.
class FirstRunGuide : public HostEvents, public std::enable_shared_from_this<FirstRunGuide> {
 public:
  using Step = FirstRunGuidePolicy::Step;

  // Where the Tailscale command is installed by its packages.
  static inline const std::vector<std::string> tailscaleCommands = {"/usr/bin/tailscale", "/usr/local/bin/tailscale",
                                                                    "/snap/bin/tailscale"};
  // Tailscale's download page for this operating system.
  static constexpr const char* tailscaleDownload = "https://tailscale.com/download/linux";
  static constexpr double refreshInterval = 1.0;

  // Opening at login, through the desktop's login-item service.
  struct LoginItem {
    std::function<bool()> enabled = [] { return false; };
    // The error in words, or nothing.
    std::function<std::optional<std::string>(bool on)> setEnabled = [](bool) {
      return std::optional<std::string>("no login-item service");
    };
  };
  // Starts a program on its own (nobody waits for it); the error in words,
  // or nothing when it started.
  using Launcher =
      std::function<std::optional<std::string>(const std::string& program, const std::vector<std::string>& arguments)>;

  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<platform::Defaults> defaults;
    // The Tailscale address and the two permissions.
    std::shared_ptr<api::HostStatus> host;
    std::shared_ptr<PermissionAsk> permissions;
    // Pages open through the desktop's one road for links (DesktopLink), on
    // the opener queue (else the worker), which tells the user when no
    // browser took the page; neither: nothing opens.
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<ModelessAlerts> alerts;
    LoginItem login;
    GuideWindowMaker makeWindow;
    Launcher launch;
    // This program's own file, started again after the screen permission;
    // empty: it cannot be started again.
    std::string ownExecutable;
    // This process's identifier, waited for before the restart.
    int64_t pid = 0;
    // Asks the application to quit (the app root's stop follows).
    std::function<void()> quit;
    // Where the Tailscale command is looked for.
    std::vector<std::string> tailscaleCandidates = tailscaleCommands;
    // Its command line is run here, on the worker; either none: the button
    // opens the download page.
    std::shared_ptr<platform::ChildProcess> children;
    tavrin::QueuePtr worker;
    // Where the opener is waited for; none: on the worker.
    tavrin::QueuePtr opener;
    // The text of the pairing code (nothing without an address); empty: no
    // code.
    std::function<std::optional<std::string>()> connectionString;
    // Whether a device is connected; empty: never.
    std::function<bool()> isConnected;
  };

  // Reads whether the screen may be captured now: the state at launch.
  static std::shared_ptr<FirstRunGuide> make(Services services);

  // At the end of the launch: opens where the person left it, or marks the
  // guide done on a machine already set up.
  void openIfFirstRun(bool hadSavedToken);
  // Brings the open window forward, or opens it: with `resume` where the
  // saved page puts it, else at the first page.
  void open(bool resume);
  // The server's status changed: the device's connection is read at once.
  void connectedChanged();
  // The kit's status event (after the app root's own, which the connection
  // provider reads).
  void status(const ServerStatus& status) override;
  // Whether this machine was in use before the guide ever ran on it, for
  // the permission asks outside the guide.
  bool askedBefore() const;
  // The application quits: an open window closes and keeps its page.
  void stop();

  bool isOpen() const;
  // The open window's model; none while closed.
  const std::shared_ptr<FirstRunGuideModel>& model() const;

  // Whether one of the Tailscale commands is there, and the first that is.
  static bool installed(const std::vector<std::string>& candidates);
  static std::optional<std::string> commandOf(const std::vector<std::string>& candidates);
  // The shell line that waits for process `pid` to end and then starts the
  // program it is given as $0.
  static std::string relaunchScript(int64_t pid);

 private:
  explicit FirstRunGuide(Services services);

  FirstRunGuideModel::Actions actions();
  void refresh();
  bool connected() const { return services_.isConnected && services_.isConnected(); }
  void moved(Step step);
  void setLogin(bool on);
  void getTailscale();
  void signedIn(const TailscaleSignIn::Outcome& outcome);
  void setSignIn(FirstRunGuideModel::State::SignIn signIn);
  // Opens a web page; the badge then says `opened`, or that no browser
  // could open it.
  void openPage(const std::string& url, FirstRunGuideModel::State::SignIn opened);
  void relaunch();
  void closeByPerson();
  void windowClosing(bool byPerson);
  bool loginEnabled() const { return services_.login.enabled && services_.login.enabled(); }

  Services services_;
  std::shared_ptr<DesktopLink> links_;
  std::shared_ptr<GuideWindow> window_;
  std::shared_ptr<FirstRunGuideModel> model_;
  tavrin::TaskHandle timer_;
  // The text the current code was made from; nothing when there is none.
  std::optional<std::string> qrSource_;
  bool closedByPerson_ = false;
  bool screenAtLaunch_ = false;
  bool askedBefore_ = false;
};

}  // namespace qel::app
