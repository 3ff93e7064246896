#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tavrin {

// A callable that calls `method` on its owner while the owner exists and
// does nothing once it is gone: for callbacks handed to queues, timers and
// other services that may outlive the object that set them up. Results of
// `method` are dropped.
template <class T, class Method>
auto weakly(const std::shared_ptr<T>& owner, Method method) {
  return [weak = std::weak_ptr<T>(owner), method](auto&&... args) {
    if (auto held = weak.lock()) std::invoke(method, *held, std::forward<decltype(args)>(args)...);
  };
}

// The same from inside the owner (an enable_shared_from_this class).
template <class T, class Method>
auto weakly(T* owner, Method method) {
  return [weak = owner->weak_from_this(), method](auto&&... args) {
    if (auto held = weak.lock()) std::invoke(method, *held, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace tavrin
