#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/curtain/curtain.h"
#include "core/queue.h"
#include "host/display_signature_watch.h"
#include "host/host_problems.h"
#include "host/link_updater.h"
#include "hostkit/host_events.h"
#include "hostkit/host_kit.h"
#include "platform/environment.h"
#include "platform/lock_state.h"
#include "platform/power_assertions.h"

namespace qel::app {

// The composition root's launch: joins the host kit to the settings, the
// watchers, the power assertions and the updater, in the order of
// launchSequence(), on the main queue. The tray application has a lock
// state, power assertions and screen notifications; the headless host has
// none of them (it holds no assertion and watches only what the kit
// watches itself). Callbacks given out hold the delegate weakly.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  struct Services {
    std::shared_ptr<HostKit> kit;
    std::shared_ptr<platform::Environment> environment;
    tavrin::QueuePtr main;
    // Each optional: where there is none, its step does nothing.
    std::shared_ptr<platform::LockState> lockState;
    std::shared_ptr<platform::PowerAssertions> power;
    // Installs the handler of the system's screen notifications.
    std::function<void(std::function<void()> notified)> watchScreens;
    std::shared_ptr<LinkUpdater> updater = std::make_shared<LinkUpdater>();
    // Optional: the curtain, which gives back at launch what a stopped run
    // left blocked.
    std::shared_ptr<Curtain> curtain;
    // The port devices connect to, for the connection link.
    uint16_t port = 5290;
  };

  // Settings the launch registers as on.
  static constexpr const char* curtainAllowedKey = "curtainAllowed";
  static constexpr const char* wakeAllowedKey = "wakeAllowed";
  static constexpr const char* muteKey = "muteMacWhileSending";
  static constexpr const char* keepAwakeKey = "keepAwake";
  // The names of the assertions, as the system shows them.
  static constexpr const char* connectedAssertion = "Tavrin connected";
  static constexpr const char* keepAwakeAssertion = "Tavrin Veru keeps the Mac reachable";

  static std::shared_ptr<AppDelegate> make(Services services);

  // One step of the launch. Later features add theirs to launchSequence()
  // at their place.
  struct Step {
    const char* name;
    void (AppDelegate::*run)();
  };
  static const std::vector<Step>& launchSequence();

  // Runs every step once, in order. Main queue. `ready` gets the connection
  // link (see HostKit::start).
  void launch(std::function<void(const std::string& link)> ready);
  // Gives back what the run holds (the assertions); the caller stops the
  // kit afterwards. Main queue.
  void stop();

  // What the kit tells the application, for the delegate's own part (the
  // status holds the display awake while a device is connected).
  void statusChanged(const ServerStatus& status);

  // Takes or drops the keep-awake assertion after the setting "keepAwake";
  // at launch and after each change of it. Main queue.
  void applyKeepAwake();

  // Locks this machine's screen now (on the kit's worker queue). Main queue.
  void lockMac() { services_.kit->lockMac(); }

  // Whether a device is connected now. Main queue.
  bool isConnected() const;
  // The link a new device would use, or nothing (no address or no token).
  std::optional<std::string> connectionString() const;
  bool hadSavedToken() const { return hadSavedToken_; }

  // The callbacks of the first-run guide and the pasteboard bridge that
  // must answer: nothing and false once the delegate is gone.
  static std::function<std::optional<std::string>()> connectionStringCallback(const std::shared_ptr<AppDelegate>&);
  static std::function<bool()> isConnectedCallback(const std::shared_ptr<AppDelegate>&);

  const std::shared_ptr<LinkUpdater>& updater() const { return services_.updater; }

  // What stands in the host's way now, for the menu. Main queue.
  HostProblems& problems() { return problems_; }
  // Where the kit could not listen (see HostEvents::listening).
  void listening(const std::vector<std::string>& problems) { problems_.set("listen", problems); }

 private:
  explicit AppDelegate(Services services) : services_(std::move(services)) {}

  // The steps, in launch order.
  void rememberSavedToken();
  void startUpdater();
  void giveMacSoundBack();
  void registerSettingDefaults();
  void applyMute();
  void giveBackInput();
  void startServer();
  void startPeerLinks();
  void watchLockState();
  void watchDisplays();

  std::shared_ptr<platform::Defaults> defaults() const;

  Services services_;
  std::function<void(const std::string&)> ready_;
  bool hadSavedToken_ = false;
  ServerStatus status_;
  uint32_t sleepAssertion_ = 0;
  uint32_t awakeAssertion_ = 0;
  std::shared_ptr<DisplaySignatureWatch> displays_;
  HostProblems problems_;
  bool stopped_ = false;
};

// The kit's events for the delegate (held weakly) and for whoever else
// listens (tests, the windows).
class DelegateEvents final : public HostEvents {
 public:
  explicit DelegateEvents(std::shared_ptr<HostEvents> next) : next_(std::move(next)) {}
  // Set once, before the kit can report anything.
  void setDelegate(const std::shared_ptr<AppDelegate>& delegate) { delegate_ = delegate; }

  void status(const ServerStatus& status) override;
  void sound(bool on) override {
    if (next_) next_->sound(on);
  }
  void soundPaused(bool paused) override {
    if (next_) next_->soundPaused(paused);
  }
  void curtain(bool up) override {
    if (next_) next_->curtain(up);
  }
  void fit(const tavrin::FitState& state, const std::string& name) override {
    if (next_) next_->fit(state, name);
  }
  void clipboardText(const std::string& text, const std::string& name) override {
    if (next_) next_->clipboardText(text, name);
  }
  void clipboardPicture(const std::vector<uint8_t>& data, tavrin::ClipImageFormat format,
                        const std::string& name) override {
    if (next_) next_->clipboardPicture(data, format, name);
  }
  void mutingChanged(bool muting) override {
    if (next_) next_->mutingChanged(muting);
  }
  void playingChanged(bool playing) override {
    if (next_) next_->playingChanged(playing);
  }
  // The session wants the screen locked: the delegate locks it.
  void lockRequested() override;
  // Where the kit could not listen: the delegate's problems.
  void listening(const std::vector<std::string>& problems, bool starting) override;

 private:
  std::weak_ptr<AppDelegate> delegate_;
  std::shared_ptr<HostEvents> next_;
};

}  // namespace qel::app
