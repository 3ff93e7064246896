#pragma once

#include "platform/environment.h"
#include "platform/linux/aac_converter.h"

namespace platform::linux {

// The real backends of this operating system.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::fromProcess()) : paths_(std::move(paths)) {}
  std::string name() const override { return "linux"; }
  const Paths& paths() const override { return paths_; }

  std::shared_ptr<platform::AudioConverterFactory> audioConverters() override {
    return std::make_shared<AacConverterFactory>();
  }
  // Linux has no tap that reads and silences the whole sound output.
  std::shared_ptr<platform::AudioSystem> audioSystem() override { return nullptr; }

 private:
  Paths paths_;
};

}  // namespace platform::linux
