#include "host/host_settings.h"

#include <string_view>

namespace qel::app {

std::variant<HostSettings, std::string> HostSettings::fromEnvironment(const Lookup& lookup) {
  HostSettings settings;
  if (const char* port = lookup("TAVRIN_PORT"); port && *port) {
    const std::string_view text(port);
    uint32_t value = 0;
    bool valid = text.size() <= 5;
    for (char c : text) {
      if (c < '0' || c > '9') valid = false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!valid || value > 65535)
      return "TAVRIN_PORT must be a port number from 0 to 65535, not \"" + std::string(text) + "\"";
    settings.port = static_cast<uint16_t>(value);
  }
  if (const char* allow = lookup("TAVRIN_ALLOW_LOCAL"); allow && *allow) {
    const std::string_view text(allow);
    if (text == "1") {
      settings.allowLocal = true;
    } else if (text != "0") {
      return "TAVRIN_ALLOW_LOCAL must be 1 or 0, not \"" + std::string(text) + "\"";
    }
  }
  return settings;
}

}  // namespace qel::app
