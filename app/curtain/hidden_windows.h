#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "core/queue.h"

namespace qel::app {

// Our own windows that the device must never see (the pairing code, the
// guide): the capture leaves out every window named here, beside the
// curtain's covers. A window is named before it first shows and shown only
// once the capture left it out; it is forgotten when it closes. X11 has no
// "leave this window out of every capture", so this list is the only guard.
//
// Every call may come from any thread (a window's click arrives straight
// from the toolkit's loop); the registry's own work runs on the main queue.
class HiddenWindows final : public std::enable_shared_from_this<HiddenWindows> {
 public:
  // Asks the capture to read ids() again and calls its argument once it
  // did, from any thread.
  using Refresh = std::function<void(std::function<void()> done)>;

  // Without `refresh` a change takes effect at once.
  static std::shared_ptr<HiddenWindows> make(tavrin::QueuePtr main, Refresh refresh = {});

  // Leaves the window out of the capture; `done` on the main queue once the
  // capture does (show the window then, not before).
  void hide(uint32_t window, std::function<void()> done);
  // Lets the capture see the window number again (its window is gone).
  void forget(uint32_t window);

  // The windows left out now. Any thread.
  std::set<uint32_t> ids() const;

 private:
  HiddenWindows(tavrin::QueuePtr main, Refresh refresh) : main_(std::move(main)), refresh_(std::move(refresh)) {}
  void refresh(std::function<void()> done);
  // Runs `work` now on the main queue, else posts it there while this lives.
  void onMain(std::function<void(HiddenWindows&)> work);

  tavrin::QueuePtr main_;
  Refresh refresh_;
  mutable std::mutex lock_;
  std::set<uint32_t> ids_;
};

}  // namespace qel::app
