#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/hot_key/shelf_hot_key_choice.h"
#include "app/look/desktop_words.h"
#include "core/listeners.h"
#include "core/queue.h"
#include "platform/key_layout.h"
#include "platform/key_monitor.h"

namespace qel::app {

// The control that records the global hot key: a button showing the
// combination in effect (a click starts recording; the next key press with
// command, option or control becomes the new combination), and a clear
// button that turns the hot key off. While recording, every key press of
// the application is swallowed and the hot key itself is paused, so that
// the keys being tried neither reach the page nor open the clipboard
// window. Main queue only; it belongs to the page that shows it.
class HotKeyRecorder : public std::enable_shared_from_this<HotKeyRecorder> {
 public:
  static constexpr const char* listeningTitle = "キーを押してください…";
  static constexpr auto hint =
      joined(DesktopWords::ctrl, "・", DesktopWords::alt, "・", DesktopWords::super, " のどれかと一緒に");
  static constexpr const char* hintText = hint.c_str();
  static constexpr const char* clearSymbol = "xmark.circle.fill";
  static constexpr const char* clearTooltip = "使わない";
  static constexpr const char* clearAccessibleName = "ショートカットを使わない";
  // The main button is at least this wide.
  static constexpr int minimumButtonWidth = 110;

  struct Services {
    std::shared_ptr<platform::KeyMonitor> monitor;
    // Names the recorded key; may be null.
    std::shared_ptr<platform::KeyLayout> layout;
    std::function<void()> beep;
  };
  // `pause(true)` when recording starts, `pause(false)` when it ends;
  // `record` gets a newly recorded combination or the off choice. Every call
  // and every key comes on `main`.
  static std::shared_ptr<HotKeyRecorder> make(tavrin::QueuePtr main, Services services, ShelfHotKeyChoice choice,
                                              std::function<void(bool)> pause,
                                              std::function<void(const ShelfHotKeyChoice&)> record);
  ~HotKeyRecorder();
  HotKeyRecorder(const HotKeyRecorder&) = delete;
  HotKeyRecorder& operator=(const HotKeyRecorder&) = delete;

  // The page hands the combination in effect back after each change.
  void setChoice(ShelfHotKeyChoice choice);
  const ShelfHotKeyChoice& choice() const { return choice_; }

  bool listening() const { return listening_; }
  bool monitoring() const { return monitor_.has_value(); }
  // The main button's label.
  std::string buttonTitle() const;
  // The reminder after a key without a required modifier; only while
  // recording.
  std::optional<std::string> shownHint() const;
  // The clear button: only while the hot key is on and not recording.
  bool showsClear() const { return !choice_.isOff() && !listening_; }

  // The main button: starts recording, or ends it without a record.
  void clickMain();
  // The clear button: records the off choice; recording is not touched.
  void clickClear();
  // The control left the screen (its page closed or changed).
  void hidden();

  // Calls `listener` after every change of the state (for the view to
  // redraw) while the handle is kept.
  using Listener = tavrin::Listeners<>::Listener;
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener) { return listeners_.listen(std::move(listener)); }

 private:
  HotKeyRecorder(tavrin::QueuePtr main, Services services, ShelfHotKeyChoice choice, std::function<void(bool)> pause,
                 std::function<void(const ShelfHotKeyChoice&)> record);
  void start();
  void stop();
  void handle(const platform::KeyPress& key);
  void notify();

  tavrin::QueuePtr main_;
  Services services_;
  ShelfHotKeyChoice choice_;
  std::function<void(bool)> pause_;
  std::function<void(const ShelfHotKeyChoice&)> record_;
  bool listening_ = false;
  std::optional<platform::KeyMonitor::Token> monitor_;
  std::optional<std::string> hint_;
  tavrin::Listeners<> listeners_;
};

}  // namespace qel::app
