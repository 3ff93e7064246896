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

}  // namespace platform
