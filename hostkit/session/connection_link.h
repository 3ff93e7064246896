#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

struct ConnectionLink {
  // The link with the host's name put in front of its fields ("n=...&"),
  // escaped so that it reads back unchanged; the link unchanged when the name
  // is empty or the link carries no token; nothing without a "#".
  static std::optional<std::string> named(std::string_view link, std::string_view name);
};

}  // namespace qel
