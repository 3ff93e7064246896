#pragma once

namespace platform {

// Whether the user is signed in to a cloud account that carries the synced
// machine list. This system has no such account service: no backend exists
// here, and callers take "none" as "not signed in".
class CloudIdentity {
 public:
  virtual ~CloudIdentity() = default;
  virtual bool hasIdentity() const = 0;
};

}  // namespace platform
