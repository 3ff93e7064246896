#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace qel::app {

// What the process environment decides at start: the port to listen on and
// whether connections from this machine itself are allowed at first.
struct HostSettings {
  uint16_t port = 5290;
  bool allowLocal = false;

  using Lookup = std::function<const char*(const char*)>;
  // From TAVRIN_PORT (a decimal port, 0 lets the system choose) and
  // TAVRIN_ALLOW_LOCAL ("1" allows, "0" or nothing does not); an error text
  // naming the variable when a value cannot be used.
  static std::variant<HostSettings, std::string> fromEnvironment(const Lookup& lookup);
};

}  // namespace qel::app
