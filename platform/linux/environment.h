#pragma once

#include "platform/environment.h"

namespace platform::linux {

// The real backends of this operating system.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::fromProcess()) : paths_(std::move(paths)) {}
  std::string name() const override { return "linux"; }
  const Paths& paths() const override { return paths_; }

 private:
  Paths paths_;
};

}  // namespace platform::linux
