#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qel {

// What the session server asks of the curtain. Every call comes on the main
// thread.
class CurtainHandling {
 public:
  using Done = std::function<void(std::optional<std::string> refusal)>;
  virtual ~CurtainHandling() = default;
  // Covers every screen and, when asked, blocks the Mac's own keyboard and
  // mouse; `done` gets nothing on success or a refusal word ("failed").
  virtual void raise(bool blockInput, Done done) = 0;
  virtual void lower() = 0;
  // While the curtain is up: see-through with local input free (true) while
  // the Mac is locked, restored (false) after unlocking.
  virtual void setSuspended(bool suspended) = 0;
  // Told on the main thread when a raised curtain came down by itself (a
  // cover that could not be kept up), with the refusal word ("failed"). Set
  // on the main thread, before a raise; the latest one set is told.
  using Failed = std::function<void(std::string refusal)>;
  virtual void setOnFailed(Failed failed) = 0;
};

}  // namespace qel
