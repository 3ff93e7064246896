#include "platform/linux/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include "platform/linux/command_screen_locker.h"
#include "platform/linux/ewmh_spaces.h"
#include "platform/linux/ewmh_workspace.h"
#include "platform/linux/posix_child_process.h"
#include "platform/linux/pulse_audio_system.h"
#include "platform/linux/pulse_output_mute.h"
#include "platform/linux/randr_display_configuration.h"
#include "platform/linux/x11_display_services.h"
#include "platform/linux/x11_key_layout.h"
#include "platform/linux/xi_input_blocker.h"

#include "core/asio_queue.h"
#include "core/data_home.h"
#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/linux/input_sources.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/x11_capture_backend.h"
#include "platform/linux/xtest_event_poster.h"
#include "platform/synthetic_capture.h"
#include "platform/synthetic_cursor_source.h"
#include "platform/synthetic_display_services.h"

namespace platform::linux {

bool Environment::displayReachable(const std::string& display) { return X11DisplayServices::open(display) != nullptr; }

std::shared_ptr<DisplayServices> Environment::displayServices() {
  std::lock_guard lock(mutex_);
  if (!displays_) {
    if (auto x11 = X11DisplayServices::open(display_)) {
      displays_ = std::move(x11);
    } else {
      // No X display: the synthetic screen is one fixed display.
      displays_ = std::make_shared<SyntheticDisplayServices>(syntheticWidth, syntheticHeight);
    }
  }
  return displays_;
}

std::shared_ptr<CaptureBackend> Environment::captureBackend() {
  std::lock_guard lock(mutex_);
  if (!capture_) {
    capturePool_ = std::make_shared<tavrin::ThreadPool>(1);
    auto ticker = tavrin::AsioQueue::make(capturePool_, "tavrin.capture-timers");
    auto clock = std::make_shared<tavrin::SystemClock>();
    const char* fromEnvironment = std::getenv("DISPLAY");
    const bool named = !display_.empty() || (fromEnvironment && *fromEnvironment);
    auto sound = audioSystemLocked();
    if (named) capture_ = X11CaptureBackend::open(display_, ticker, clock, sound);
    if (!capture_) {
      tavrin::Log::info("capture: no X display; showing the synthetic screen");
      SyntheticCaptureBackend::Options options;
      options.width = syntheticWidth;
      options.height = syntheticHeight;
      options.sound = sound;
      capture_ = SyntheticCaptureBackend::make(ticker, clock, options);
    }
  }
  return capture_;
}

namespace {

// The synthetic screen's one display: no virtual displays and no other modes.
class FixedDisplayConfiguration final : public DisplayConfiguration {
 public:
  bool changesModes() override { return false; }
  bool hasClass(const std::string&) override { return false; }
  bool answers(const std::string&, const std::string&) override { return false; }
  std::unique_ptr<VirtualDisplayObject> makeVirtualDisplay(const VirtualDisplayDescriptor&) override { return nullptr; }
  std::vector<DisplayMode> modes(DisplayID) override { return {}; }
  std::optional<DisplayMode> currentMode(DisplayID) override { return std::nullopt; }
  std::unique_ptr<DisplayConfigTransaction> begin() override { return nullptr; }
  void restorePermanentConfiguration() override {}
};

// The input guard beside this process's own program; empty when there is none.
std::filesystem::path inputGuard() {
  std::error_code failed;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
  std::filesystem::path guard = failed ? std::filesystem::path() : self.parent_path() / "tavrin-input-guard";
  if (!guard.empty() && access(guard.c_str(), X_OK) != 0) guard.clear();
  return guard;
}

}  // namespace

std::shared_ptr<DisplayConfiguration> Environment::displayConfiguration() {
  std::lock_guard lock(mutex_);
  if (!displayConfiguration_) {
    if (auto randr = RandrDisplayConfiguration::open(display_)) {
      displayConfiguration_ = std::move(randr);
    } else {
      displayConfiguration_ = std::make_shared<FixedDisplayConfiguration>();
    }
  }
  return displayConfiguration_;
}

std::shared_ptr<CursorSource> Environment::cursorSource() {
  // Decides, under its own lock, whether input reaches an X display.
  auto poster = eventPoster();
  std::lock_guard lock(mutex_);
  if (!cursor_) {
    // One connection reads the pointer and the cursor for everyone who
    // follows them; without a display the pointer is where input left it.
    if (postsNowhere_) {
      cursor_ = std::make_shared<SyntheticCursorSource>(std::move(poster));
    } else {
      cursor_ = X11CursorSource::open(display_);
    }
  }
  return cursor_;
}

std::shared_ptr<platform::Defaults> Environment::defaults() {
  std::lock_guard lock(mutex_);
  if (!defaults_) defaults_ = std::make_shared<FileDefaults>(paths_.defaultsFile());
  return defaults_;
}

std::shared_ptr<ChildProcess> Environment::childProcess() {
  std::lock_guard lock(mutex_);
  if (!children_) children_ = std::make_shared<PosixChildProcess>(std::make_shared<tavrin::SystemClock>());
  return children_;
}

std::shared_ptr<platform::EventPoster> Environment::eventPoster() {
  std::lock_guard lock(mutex_);
  if (!eventPoster_) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    bool reachable = !display_.empty() || (fromEnvironment && *fromEnvironment);
    if (reachable) {
      XTestEventPoster::Options options;
      // The Linux sources answer on any thread.
      // Made here as this desktop's sources, always.
      std::weak_ptr<InputSources> weak = std::static_pointer_cast<InputSources>(inputSourcesLocked());
      options.inputSource = [weak]() -> std::optional<InputSourceInfo> {
        auto sources = weak.lock();
        return sources ? sources->current() : std::nullopt;
      };
      options.modeChangesShown = [weak]() -> uint64_t {
        auto sources = weak.lock();
        return sources ? sources->modeChangesShown() : 0;
      };
      options.keysHandled = [weak](size_t keys, std::function<void()> then) {
        auto sources = weak.lock();
        if (!sources) return then();
        sources->whenKeysHandled(keys, std::move(then));
      };
      options.repeatRecord = paths_.appSupport() / "keys-repeat-off.json";
      options.guard = inputGuard();
      eventPoster_ = XTestEventPoster::open(display_, options);
    }
    if (!eventPoster_) {
      tavrin::Log::info("input: no X display; input from the device is not posted");
      eventPoster_ = std::make_shared<DiscardingEventPoster>();
      postsNowhere_ = true;
    }
  }
  return eventPoster_;
}

std::shared_ptr<platform::KeyboardHardware> Environment::keyboardHardware() {
  std::lock_guard lock(mutex_);
  if (!keyboardHardware_) keyboardHardware_ = std::make_shared<KeyboardHardware>(display_);
  return keyboardHardware_;
}

std::shared_ptr<platform::InputSources> Environment::inputSources() {
  std::lock_guard lock(mutex_);
  return inputSourcesLocked();
}

std::shared_ptr<platform::InputSources> Environment::inputSourcesLocked() {
  if (!inputSources_) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    const std::string display = !display_.empty() ? display_ : fromEnvironment ? fromEnvironment : "";
    inputSources_ = InputSources::make({tavrin::processEnvironment(), display,
                                        [display] {
                                          auto names = XkbNames::read(display);
                                          return names ? names->layout : std::string();
                                        },
                                        ibusSilenceSaid_});
  }
  return inputSources_;
}

std::shared_ptr<platform::KeyLayout> Environment::keyLayout() {
  std::lock_guard lock(mutex_);
  if (!keyLayoutTried_) {
    keyLayoutTried_ = true;
    const char* fromEnvironment = std::getenv("DISPLAY");
    if (!display_.empty() || (fromEnvironment && *fromEnvironment)) keyLayout_ = X11KeyLayout::open(display_);
  }
  return keyLayout_;
}

std::shared_ptr<Ewmh> Environment::desktop() {
  if (!ewmhTried_) {
    ewmhTried_ = true;
    const char* fromEnvironment = std::getenv("DISPLAY");
    if (!display_.empty() || (fromEnvironment && *fromEnvironment)) ewmh_ = Ewmh::open(display_);
  }
  return ewmh_;
}

std::shared_ptr<platform::Spaces> Environment::spaces() {
  std::lock_guard lock(mutex_);
  if (!spaces_) {
    if (auto ewmh = desktop()) spaces_ = std::make_shared<EwmhSpaces>(std::move(ewmh));
  }
  return spaces_;
}

std::shared_ptr<platform::Workspace> Environment::workspace() {
  std::shared_ptr<ChildProcess> children = childProcess();
  std::lock_guard lock(mutex_);
  if (!workspace_) {
    if (auto ewmh = desktop()) workspace_ = std::make_shared<EwmhWorkspace>(std::move(ewmh), std::move(children));
  }
  return workspace_;
}

std::shared_ptr<platform::ScreenLocker> Environment::screenLocker() {
  std::shared_ptr<ChildProcess> children = childProcess();
  std::lock_guard lock(mutex_);
  // The lock commands lock a graphical session: without a display there is
  // no screen of ours to lock.
  if (!locker_ && desktop()) locker_ = std::make_shared<CommandScreenLocker>(std::move(children));
  return locker_;
}

std::shared_ptr<platform::OutputMute> Environment::outputMute() {
  std::lock_guard lock(mutex_);
  // One road to the sound server: the capture's own connection.
  if (!outputMute_) {
    auto system = std::dynamic_pointer_cast<PulseAudioSystem>(audioSystemLocked());
    if (system) outputMute_ = std::make_shared<PulseOutputMute>(std::move(system));
  }
  return outputMute_;
}

std::shared_ptr<platform::InputBlocker> Environment::inputBlocker(tavrin::QueuePtr main) {
  std::lock_guard lock(mutex_);
  if (inputBlocker_) return inputBlocker_;
  const char* fromEnvironment = std::getenv("DISPLAY");
  const std::string display = !display_.empty() ? display_ : fromEnvironment ? fromEnvironment : "";
  if (display.empty()) return nullptr;
  auto guard = inputGuard();
  if (guard.empty())
    tavrin::Log::info(
        "curtain: no guard program beside this one; a host killed while blocking leaves the keys and "
        "mouse to its next start");
  inputBlocker_ = XiInputBlocker::make({display, paths_.appSupport() / "input-blocked.json", std::move(main), guard});
  return inputBlocker_;
}

std::shared_ptr<platform::AudioSystem> Environment::audioSystem() {
  std::lock_guard lock(mutex_);
  return audioSystemLocked();
}

std::shared_ptr<platform::AudioSystem> Environment::audioSystemLocked() {
  if (audioSystem_) return audioSystem_;
  soundPool_ = std::make_shared<tavrin::ThreadPool>(1);
  PulseAudioSystem::Setup setup;
  setup.record = paths_.appSupport() / "sound-moved.json";
  std::error_code failed;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed) setup.guard = self.parent_path() / "tavrin-sound-guard";
  if (!setup.guard.empty() && access(setup.guard.c_str(), X_OK) != 0) {
    tavrin::Log::info("sound: no guard program at " + setup.guard.string() +
                      "; a host killed while tapping leaves the speakers to its next start");
    setup.guard.clear();
  }
  setup.worker = tavrin::AsioQueue::make(soundPool_, "tavrin.sound");
  // With our files moved, libpulse's cookie is too: nothing is written
  // outside the moved root.
  if (const char* home = std::getenv("TAVRIN_HOME"); home && *home) {
    setup.cookie = PulseAudioSystem::cookieIn(paths_.appSupport());
    if (setup.cookie.parent_path() == paths_.appSupport()) makeMissingFolders(paths_.appSupport());
  }
  setup.clock = std::make_shared<tavrin::SystemClock>();
  audioSystem_ = PulseAudioSystem::make(std::move(setup));
  return audioSystem_;
}

std::shared_ptr<ImageCodec> Environment::imageCodec() {
  std::lock_guard lock(mutex_);
  if (!imageCodec_) imageCodec_ = VipsImageCodec::make();
  return imageCodec_;
}

}  // namespace platform::linux
