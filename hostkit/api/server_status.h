#pragma once

#include <optional>
#include <string>
#include <variant>

namespace qel {

// What the session server tells the application about its one device.
struct ServerStatus {
  struct Waiting {
    bool operator==(const Waiting&) const = default;
  };
  struct Connected {
    std::string peer;
    std::optional<std::string> name;
    bool operator==(const Connected&) const = default;
  };
  std::variant<Waiting, Connected> value;
  bool operator==(const ServerStatus&) const = default;

  // Control characters removed, spaces and tabs trimmed, at most 40
  // characters; nothing when nothing is left.
  static std::optional<std::string> displayName(const std::optional<std::string>& name);
};

}  // namespace qel
