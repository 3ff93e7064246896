#include "hostkit/session/mac_name.h"

namespace qel {

std::string MacName::current(platform::HostNames& names) {
  if (auto pretty = names.prettyName(); pretty && !pretty->empty()) return *pretty;
  if (auto host = names.hostName(); host && !host->empty()) return *host;
  return fallback;
}

}  // namespace qel
