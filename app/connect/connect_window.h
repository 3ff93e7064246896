#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel::app {

// The pairing window as its controller drives it: titled "新しい機器をつなぐ",
// closable, kept when closed. Main queue only.
class ConnectWindow {
 public:
  static constexpr const char* title = "新しい機器をつなぐ";

  virtual ~ConnectWindow() = default;
  // Replaces the content with a new view: the code of `code` and the copy
  // button running `copy`. False (and nothing changed) when no code can be
  // made of the text.
  virtual bool setContent(const std::string& code, std::function<void()> copy) = 0;
  // The window system's number of the window; it exists before the window
  // first shows, so the capture can leave it out from its first frame.
  virtual uint32_t windowNumber() = 0;
  virtual void centre() = 0;
  // Shows the window, raises it and makes it the active window.
  virtual void present() = 0;
  virtual bool visible() const = 0;
};

using ConnectWindowFactory = std::function<std::unique_ptr<ConnectWindow>()>;

}  // namespace qel::app
