#pragma once

#include <functional>
#include <memory>

#include "app/hot_key/shelf_hot_key_choice.h"
#include "core/queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/defaults.h"
#include "platform/global_hot_key.h"

namespace qel::app {

// The system-wide key that opens the clipboard window: registers one
// choice at a time and calls `pressed` on the main queue at each press.
// Main queue (checked at each call but make()), but for the presses, which
// come from the hot key's thread.
class ShelfHotKey : public std::enable_shared_from_this<ShelfHotKey> {
 public:
  static std::shared_ptr<ShelfHotKey> make(tavrin::QueuePtr main, std::shared_ptr<platform::GlobalHotKey> key,
                                           std::function<void()> pressed);

  // The choice in force: the last one registered, taken or not; what
  // comes back after a pause.
  const ShelfHotKeyChoice& current() const;

  // Replaces any earlier registration with `choice`, which is current()
  // from now on; true when it is off or was registered, false (and logged)
  // when the combination cannot be had.
  bool registerChoice(const ShelfHotKeyChoice& choice);
  // Gives back the registered combination, leaving current() and taken().
  void unregister();
  // Whether the last registration was refused.
  bool taken() const;
  // Registers the saved choice now and again whenever the setting
  // "shelfHotKeyCombo" changes: writing the setting is the whole change.
  void follow(const std::shared_ptr<platform::Defaults>& defaults);

 private:
  ShelfHotKey(tavrin::QueuePtr main, std::shared_ptr<platform::GlobalHotKey> key, std::function<void()> pressed)
      : main_(std::move(main)), key_(std::move(key)), pressed_(std::move(pressed)) {}

  tavrin::QueuePtr main_;
  std::shared_ptr<platform::GlobalHotKey> key_;
  std::function<void()> pressed_;
  ShelfHotKeyChoice current_ = ShelfHotKeyChoice::off();
  bool registered_ = false;
  bool taken_ = false;
  settings::Following following_;
};

}  // namespace qel::app
