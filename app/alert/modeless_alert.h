#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/queue.h"

namespace qel::app {

// What a question shows, prepared by its caller: the texts (plain text, a
// name from outside is never read as markup), the style and the buttons in
// order. The default button (Return presses it) is the first one that
// destroys nothing: Return never chooses an answer that deletes.
struct AlertContent {
  enum class Style { informational, warning, critical };
  struct Button {
    std::string title;
    // No key presses this button: only a click does.
    bool keyless = false;
    // It destroys something (drawn as such); its answer stays by its place.
    bool destructive = false;
    bool operator==(const Button&) const = default;
  };
  std::string message;
  std::string informative;
  Style style = Style::informational;
  std::vector<Button> buttons;
  bool operator==(const AlertContent&) const = default;

  // The index of the default button among `buttons`; none when every
  // button destroys something (or there is none).
  static std::optional<size_t> defaultButton(const std::vector<Button>& buttons) {
    for (size_t index = 0; index < buttons.size(); ++index)
      if (!buttons[index].destructive) return index;
    return std::nullopt;
  }
};

// One alert's window, as the alerts drive it. Everything on the main queue.
class AlertWindow {
 public:
  struct Handlers {
    // A button was pressed (its index in the content's order).
    std::function<void(size_t index)> pressed;
    // Escape was pressed in this window; true when the alert took it as its
    // answer. Either way the key goes no further.
    std::function<bool()> escape;
  };
  virtual ~AlertWindow() = default;
  // Puts the window on screen, staying on top, and brings it to the front:
  // centred over our window numbered `over` (0: none) and kept with it
  // while that window is shown, else centred on the screen; always whole on
  // the screen. The handlers stay set for the window's life.
  virtual void present(Handlers handlers, uint64_t over) = 0;
  // Raises and activates the window (this system's bring-to-front).
  virtual void bringToFront() = 0;
  // Takes the window off screen for good.
  virtual void orderOut() = 0;
};

// Makes the window for a content (the Qt message box in the application,
// a recording stand-in in tests).
using AlertWindowFactory = std::function<std::unique_ptr<AlertWindow>(const AlertContent&)>;

// Questions asked without a modal loop: the main queue goes on running
// while an alert is open. Each alert gives exactly one answer, a response
// of 1000 + the pressed button's index, the Escape answer or the time-out
// answer, and leaves the open list before its answer runs. An alert with an
// identifier is never shown twice at once: a second one is absorbed (never
// answered) and the open one comes to the front. Main queue only (checked
// at each call but make()).
class ModelessAlerts : public std::enable_shared_from_this<ModelessAlerts> {
 public:
  static constexpr int firstButton = 1000;

  struct Options {
    std::optional<std::string> id = std::nullopt;
    // The answer to Escape in the alert's own window; none: Escape does not
    // answer.
    std::optional<int> escape = std::nullopt;
    // Seconds until `timeoutAnswer` is given; none: no time-out.
    std::optional<double> timeout = std::nullopt;
    int timeoutAnswer = firstButton;
    // The number of the window that asked (a window of ours, as its view
    // gives it): the alert opens over it. 0: asked from no window (the
    // tray, a device), the alert is centred on the screen.
    uint64_t over = 0;
  };

  static std::shared_ptr<ModelessAlerts> make(tavrin::QueuePtr main, AlertWindowFactory makeWindow);

  void show(AlertContent content, Options options, std::function<void(int response)> answer);

  // The identifiers of the open alerts in the order they were shown (none
  // for an alert without one).
  std::vector<std::optional<std::string>> open() const;

 private:
  struct Open;
  ModelessAlerts(tavrin::QueuePtr main, AlertWindowFactory makeWindow)
      : main_(std::move(main)), makeWindow_(std::move(makeWindow)) {}
  void finish(const std::shared_ptr<Open>& alert, int response);

  tavrin::QueuePtr main_;
  AlertWindowFactory makeWindow_;
  std::vector<std::shared_ptr<Open>> open_;
};

}  // namespace qel::app
