#pragma once

#include <memory>

#include "app/alert/modeless_alert.h"

namespace qel::app {

// An alert's window as a non-modal Qt message box: shown (never run in a
// loop of its own), staying on top, raised and activated, over the window
// that asked (its transient parent) or else centred on the screen. Escape
// in it goes to the alerts and never further; closing it from the title
// bar does nothing (only an answer takes it down). Texts are shown as
// plain text. Main (GUI) thread only.
class QtAlertWindow final : public AlertWindow {
 public:
  static std::unique_ptr<AlertWindow> make(const AlertContent& content);
  ~QtAlertWindow() override;

  void present(Handlers handlers, uint64_t over) override;
  void bringToFront() override;
  void orderOut() override;

  class Box;

 private:
  explicit QtAlertWindow(const AlertContent& content);
  Box* box_;
};

}  // namespace qel::app
