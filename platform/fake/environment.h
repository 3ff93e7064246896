#pragma once

#include "platform/environment.h"

namespace platform::fake {

// Stand-ins for every operating-system service: in memory, deterministic and
// scriptable by tests.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::under("/nonexistent/tavrin-fake")) : paths_(std::move(paths)) {}
  std::string name() const override { return "fake"; }
  const Paths& paths() const override { return paths_; }

 private:
  Paths paths_;
};

}  // namespace platform::fake
