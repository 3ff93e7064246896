#pragma once

#include <optional>
#include <string>

namespace platform {

// Where the desktop lets the user grant what the host needs: the address of
// each settings page, opened with Workspace::open. A desktop that asks for no
// grant (X11: capture and synthetic input need none) has none of them, and
// nothing is opened.
struct PrivacyPanes {
  std::optional<std::string> screenCapture;
  std::optional<std::string> accessibility;
  bool operator==(const PrivacyPanes&) const = default;
};

}  // namespace platform
