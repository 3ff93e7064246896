#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/hot_key_recorder.h"
#include "core/queue.h"

namespace qel::app {

// The settings window as its opener drives it. Main queue only.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  // Shows the window, raises it and makes it the active window.
  virtual void present() = 0;
  // Centres the window on its screen.
  virtual void centre() = 0;
  // The window's place and size as text, to be given back to restoreFrame.
  virtual std::string frame() const = 0;
  // False when the text is no frame of ours; the window stays as it was.
  virtual bool restoreFrame(const std::string& frame) = 0;
  // The window system's number of the window while it is shown, else 0.
  virtual uint64_t windowNumber() const { return 0; }
};

// Makes the window; `closed` is called each time it is closed (it is kept,
// not destroyed).
using SettingsWindowFactory = std::function<std::unique_ptr<SettingsWindow>(std::function<void()> closed)>;

class LinkSettingsModel;

// What the pages show of the build itself.
struct SettingsBuildFacts {
  // The build can update itself (it carries a feed and a signing key).
  bool canUpdate = false;
  // The version; empty: a development build.
  std::string version;
};

// How the application makes its settings window (Qt) and reads the keys
// held; a test's stand-ins elsewhere.
struct SettingsWindowKit {
  // The window over the run's model; its re-reads run on `main`.
  // `keys`: what the hot-key recorder listens with (the desktop's key
  // monitor and beep, the environment's key layout); `closed` is called
  // each time the window is closed.
  std::function<std::unique_ptr<SettingsWindow>(std::shared_ptr<LinkSettingsModel> model, tavrin::QueuePtr main,
                                                SettingsBuildFacts build, HotKeyRecorder::Services keys,
                                                std::function<void()> closed)>
      makeWindow;
  // Whether Alt or Shift is held right now: held as the settings open,
  // the testing page is listed.
  std::function<bool()> optionHeld;
};

}  // namespace qel::app
