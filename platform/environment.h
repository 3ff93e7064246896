#pragma once

#include <memory>
#include <string>

#include "platform/keychain.h"
#include "platform/network_interfaces.h"
#include "platform/child_process.h"
#include "platform/display_services.h"
#include "platform/paths.h"

namespace platform {

// Creates every operating-system service the system uses. The fake
// environment gives deterministic stand-ins a test can script; the Linux
// environment gives the real backends. Services are added one at a time as
// the subsystems that need them arrive.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::string name() const = 0;
  // Where this environment keeps its files.
  virtual const Paths& paths() const = 0;
  // Secret items (the token, peer passes).
  virtual std::shared_ptr<Keychain> keychain() = 0;
  // The system's interface-address list.
  virtual std::shared_ptr<NetworkInterfaces> networkInterfaces() = 0;
  // The display list, shared by everyone who asks.
  virtual std::shared_ptr<DisplayServices> displayServices() = 0;
  // Starts command-line tools (the Tailscale listing).
  virtual std::shared_ptr<ChildProcess> childProcess() = 0;
};

}  // namespace platform
