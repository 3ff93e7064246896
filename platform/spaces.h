#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The window manager's virtual desktops (one row of them, spanning every
// monitor). Every member may be called from any thread.
class Spaces {
 public:
  struct Info {
    uint32_t index = 0;  // the current desktop, zero-based, below count
    uint32_t count = 0;
    bool operator==(const Info&) const = default;
  };

  virtual ~Spaces() = default;
  // Whether the window manager keeps desktops that can be read and switched.
  virtual bool supported() = 0;
  // The current desktop and the number of desktops; none when they cannot be
  // read or make no sense (a current desktop not below the count).
  virtual std::optional<Info> info() = 0;
  // Asks the window manager to show desktop `index`; false when the request
  // could not be sent. The switch itself happens later, if at all.
  virtual bool switchTo(uint32_t index) = 0;
};

}  // namespace platform
