#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/connect/connect_code.h"
#include "app/guide/first_run_guide_policy.h"
#include "app/look/hand_mark.h"

namespace qel::app {

// What the guide's pages show: the pages, the one shown, what is done or
// waiting, and the pairing code. Made new each time the guide opens; the
// controller refreshes it and sets its actions. Main thread.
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
    bool operator==(const State&) const = default;
  };

  // `index` is clamped into the pages.
  FirstRunGuideModel(std::vector<Step> steps, size_t index, State state);

  const std::vector<Step>& steps() const { return steps_; }
  size_t index() const { return index_; }
  Step step() const { return steps_.empty() ? Step::hello : steps_[index_]; }
  const State& state() const { return state_; }
  // The pairing code's modules, or nothing.
  const std::optional<ConnectCode>& qr() const { return qr_; }

  // Set by the controller (and the screenshots); each change is told to
  // whoever follows the model.
  void publish(const State& state);
  void publishQR(std::optional<ConnectCode> qr);

  // When set, the hello page's mark stands still in this pose.
  std::optional<MarkPose> stillPose;

  // The pages' actions; each does nothing until the controller sets it.
  std::function<void()> getTailscale = [] {};
  std::function<void()> askScreen = [] {};
  std::function<void()> relaunch = [] {};
  std::function<void()> askInput = [] {};
  std::function<void(bool on)> setLogin = [](bool) {};
  std::function<void()> close = [] {};
  std::function<void(Step)> moved = [](Step) {};

  // One page on or back, when there is one; the move is told to `moved`.
  void next();
  void back();

  // Hears every change of the pages, the page shown, the state or the code
  // (the view redraws). One follower.
  void follow(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  void tell() const {
    if (changed_) changed_();
  }

  std::vector<Step> steps_;
  size_t index_ = 0;
  State state_;
  std::optional<ConnectCode> qr_;
  std::function<void()> changed_;
};

}  // namespace qel::app
