#include "core/host_info.h"

#include <algorithm>

namespace tavrin {

bool HostInfo::offers(std::string_view word) const {
  return actions && std::find(actions->begin(), actions->end(), word) != actions->end();
}

bool HostInfo::supports(SystemAction action) const {
  if (!actions) {
    return std::find(originalSystemActions.begin(), originalSystemActions.end(), action) != originalSystemActions.end();
  }
  return offers(rawValue(action));
}

bool HostInfo::supports(HostFeature feature) const { return offers(rawValue(feature)); }

bool HostInfo::canFit() const { return offers(fitDesktop); }

std::optional<HostOS> HostInfo::hostOS() const {
  if (!os) return std::nullopt;
  return fromRawValue<HostOS>(*os);
}

}  // namespace tavrin
