#pragma once

#include <string>

#include "platform/host_names.h"

namespace qel {

// This machine's name as users see it: the sender name of its shelf items,
// the name in its connection link and the host name a device is told.
struct MacName {
  // The pretty name when one is set and not empty, else the host name when
  // not empty, else the fallback.
  static std::string current(platform::HostNames& names);
  // The name of a machine that gives none: this system's own word.
  static constexpr const char* fallback = "Linux";
};

}  // namespace qel
