#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/connect/connect_code.h"
#include "app/guide/first_run_guide_policy.h"
#include "app/look/hand_mark.h"
#include "core/listeners.h"
#include "core/queue.h"

namespace qel::app {

// What the guide's pages show: the pages, the one shown, what is done or
// waiting, and the pairing code. Made new each time the guide opens, with
// the controller's answers to its buttons; the controller refreshes it.
// Main queue (checked at each call).
class FirstRunGuideModel {
 public:
  using Step = FirstRunGuidePolicy::Step;

  // What the pages show as done or waiting.
  struct State {
    // This machine has a Tailscale address.
    bool tailscale = false;
    // The Tailscale command is installed.
    bool tailscaleInstalled = false;
    // The screen may be captured now.
    bool screen = false;
    // ... but could not be when the host started: it must start again first.
    bool screenNeedsRelaunch = false;
    // Input may be posted now.
    bool input = false;
    // A device is connected.
    bool connected = false;
    // The host opens at login.
    bool login = true;
    // Where signing in to Tailscale stands: being asked of its command line,
    // the sign-in page opened in the browser, left to a terminal, or a page
    // no browser could open.
    enum class SignIn { none, asking, browser, terminal, notOpened };
    SignIn signIn = SignIn::none;
    // The desktop has a settings page where the screen and input are
    // granted; none under X11, where neither needs a grant.
    bool grantPages = false;
    bool operator==(const State&) const = default;
  };

  // What the pages' buttons do (the controller's); each empty: nothing.
  struct Actions {
    std::function<void()> getTailscale;
    std::function<void()> askScreen;
    std::function<void()> relaunch;
    std::function<void()> askInput;
    std::function<void(bool on)> setLogin;
    std::function<void()> close;
    // Another page is shown (next or back), after the listeners heard it.
    std::function<void(Step)> moved;
  };

  using Listener = tavrin::Listeners<>::Listener;

  // `index` is clamped into the pages.
  FirstRunGuideModel(tavrin::QueuePtr main, std::vector<Step> steps, size_t index, State state, Actions actions = {});
  FirstRunGuideModel(const FirstRunGuideModel&) = delete;
  FirstRunGuideModel& operator=(const FirstRunGuideModel&) = delete;

  const std::vector<Step>& steps() const;
  size_t index() const;
  Step step() const;
  const State& state() const;
  // The pairing code's modules, or nothing.
  const std::optional<ConnectCode>& qr() const;
  // When set, the hello page's mark stands still in this pose (the
  // screenshots).
  const std::optional<MarkPose>& stillPose() const;

  // Set by the controller (and the screenshots); each change is told to the
  // listeners.
  void publish(const State& state);
  void publishQR(std::optional<ConnectCode> qr);
  void setStillPose(std::optional<MarkPose> pose);

  // The pages' buttons.
  void getTailscale();
  void askScreen();
  void relaunch();
  void askInput();
  void setLogin(bool on);
  void close();
  // One page on or back, when there is one.
  void next();
  void back();

  // Calls `listener` after every change of the page shown, the state, the
  // code or the mark's pose while the handle is kept (the view redraws).
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener);

 private:
  void move(size_t index);
  // A copy runs: closing may drop the model while its action runs.
  static void run(std::function<void()> action) {
    if (action) action();
  }

  tavrin::QueuePtr main_;
  std::vector<Step> steps_;
  size_t index_ = 0;
  State state_;
  std::optional<ConnectCode> qr_;
  std::optional<MarkPose> stillPose_;
  Actions actions_;
  tavrin::Listeners<> listeners_;
};

}  // namespace qel::app
