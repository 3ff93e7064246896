#pragma once

#include <optional>
#include <string>

namespace platform {

// Whether this application starts when the user logs in. Main thread only.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // What the system holds now; off when it cannot be read.
  virtual bool enabled() const = 0;
  // Nothing once the system holds the wanted state, else why not, in words.
  virtual std::optional<std::string> setEnabled(bool on) = 0;
};

}  // namespace platform
