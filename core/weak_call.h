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

// A callable that answers with `method`'s result while the owner exists and
// with `fallback` once it is gone: for callbacks that must answer (a
// question to be answered no, a flag to read false).
template <class T, class Method, class Result>
auto weaklyOr(const std::shared_ptr<T>& owner, Result fallback, Method method) {
  return [weak = std::weak_ptr<T>(owner), fallback = std::move(fallback), method](auto&&... args) -> Result {
    if (auto held = weak.lock()) return std::invoke(method, *held, std::forward<decltype(args)>(args)...);
    return fallback;
  };
}

}  // namespace tavrin
