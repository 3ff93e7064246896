#pragma once

#include <functional>
#include <memory>

#include "app/settings/link_settings_model.h"
#include "app/settings/settings_window.h"
#include "platform/defaults.h"

namespace qel::app {

// Opens the one settings window of the run: made at the first opening, in
// the place kept from an earlier run (else centred), and kept afterwards.
// Each opening lists the testing page when the Option key (Alt or Shift
// here) is held, reads the state again and brings the window to the front. Main
// queue only.
class SettingsOpener : public std::enable_shared_from_this<SettingsOpener> {
 public:
  struct Services {
    std::shared_ptr<LinkSettingsModel> model;
    std::shared_ptr<platform::Defaults> defaults;
    SettingsWindowFactory makeWindow;
    // Whether Alt or Shift is held right now.
    std::function<bool()> optionHeld;
  };

  static std::shared_ptr<SettingsOpener> make(Services services) {
    return std::shared_ptr<SettingsOpener>(new SettingsOpener(std::move(services)));
  }

  void open();
  // Keeps the window's place (when it closes and when the host stops).
  void keepFrame();
  bool made() const { return window_ != nullptr; }
  // The window's number while it is shown, else 0.
  uint64_t windowNumber() const { return window_ ? window_->windowNumber() : 0; }

 private:
  explicit SettingsOpener(Services services) : services_(std::move(services)) {}

  Services services_;
  std::unique_ptr<SettingsWindow> window_;
};

}  // namespace qel::app
