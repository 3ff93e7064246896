#include "platform/defaults.h"

namespace platform {

std::optional<double> Defaults::number(const std::string& key) const {
  for (const auto& layer : {stored(key), registered(key)}) {
    if (!layer) continue;
    if (const auto* value = std::get_if<double>(&*layer)) return *value;
    if (const auto* value = std::get_if<int64_t>(&*layer)) return static_cast<double>(*value);
  }
  return std::nullopt;
}

std::shared_ptr<Defaults::Listener> Defaults::listen(Listener listener) {
  auto held = std::make_shared<Listener>(std::move(listener));
  std::lock_guard lock(listenersMutex_);
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  listeners_.push_back(held);
  return held;
}

void Defaults::changed(const std::string& key) const {
  std::vector<std::shared_ptr<Listener>> live;
  {
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : listeners_)
      if (auto listener = weak.lock()) live.push_back(std::move(listener));
  }
  for (const auto& listener : live) (*listener)(key);
}

}  // namespace platform
