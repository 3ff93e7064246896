#pragma once

#include <memory>

#include "app/settings/qt_link_settings_view.h"
#include "app/settings/settings_window.h"

class QWidget;

namespace qel::app {

// The settings window: an ordinary window titled "設定" (the desktop adds
// the application's name after it) whose whole content is the settings
// view, made at 715 × 540 and never smaller than 700 × 460.
class LinkSettingsWindow final : public SettingsWindow {
 public:
  static constexpr int width = 715;
  static constexpr int height = 540;

  // `closed` is called each time the window is closed.
  static std::unique_ptr<LinkSettingsWindow> make(LinkSettingsView::Setup setup, std::function<void()> closed = {});
  // The application's kit: this window, and Alt as Qt reads it.
  static SettingsWindowKit kit();
  ~LinkSettingsWindow() override;

  void present() override;
  void centre() override;
  std::string frame() const override;
  bool restoreFrame(const std::string& frame) override;
  uint64_t windowNumber() const override;

  QWidget& widget() const;
  LinkSettingsView& view() const { return *view_; }

  class Frame;

 private:
  LinkSettingsWindow(LinkSettingsView::Setup setup, std::function<void()> closed);
  Frame* window_;
  LinkSettingsView* view_;
};

}  // namespace qel::app
