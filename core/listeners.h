#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin {

// The listeners of one model's changes: listen() gives a handle, and the
// listener is told while the handle is kept; dropping the handle ends it.
// The model tells them on its own queue (the main queue for the app's
// models), so a listener needs no lock. A listener may listen, or drop its
// own or another's handle, while being told.
template <class... Args>
class Listeners {
 public:
  using Listener = std::function<void(Args...)>;

  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener) {
    auto held = std::make_shared<Listener>(std::move(listener));
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    listeners_.push_back(held);
    return held;
  }

  void tell(const Args&... args) const {
    const auto listeners = listeners_;
    for (const auto& weak : listeners)
      if (auto listener = weak.lock(); listener && *listener) (*listener)(args...);
  }

 private:
  std::vector<std::weak_ptr<Listener>> listeners_;
};

}  // namespace tavrin
