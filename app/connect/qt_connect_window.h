#pragma once

#include <memory>

#include "app/connect/connect_window.h"

class QWidget;

namespace qel::app {

class ConnectView;

// The pairing window over Qt: a plain top-level window whose content is a
// new ConnectView at every setContent, its size following the view's.
// Closing hides it. GUI thread.
class QtConnectWindow final : public ConnectWindow {
 public:
  static std::unique_ptr<ConnectWindow> make();
  ~QtConnectWindow() override;

  bool setContent(const std::string& code, std::function<void()> copy) override;
  uint32_t windowNumber() override;
  void centre() override;
  void present() override;
  bool visible() const override;

  QWidget& widget() const { return *window_; }
  // The view shown now; none before the first content.
  ConnectView* view() const { return view_; }

 private:
  QtConnectWindow();
  QWidget* window_;
  ConnectView* view_ = nullptr;
};

}  // namespace qel::app
