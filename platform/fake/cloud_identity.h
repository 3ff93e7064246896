#pragma once

#include <atomic>

#include "platform/cloud_identity.h"

namespace platform::fake {

// A cloud identity a test signs in and out.
class CloudIdentity final : public platform::CloudIdentity {
 public:
  bool hasIdentity() const override { return signedIn; }
  std::atomic<bool> signedIn = false;
};

}  // namespace platform::fake
