#pragma once

#include <mutex>

#include "platform/host_names.h"

namespace platform::fake {

// Names a test sets; by default no pretty name and the host name "fakehost".
class HostNames final : public platform::HostNames {
 public:
  std::optional<std::string> prettyName() override {
    std::lock_guard lock(mutex_);
    return pretty_;
  }
  std::optional<std::string> hostName() override {
    std::lock_guard lock(mutex_);
    return host_;
  }
  void set(std::optional<std::string> pretty, std::optional<std::string> host) {
    std::lock_guard lock(mutex_);
    pretty_ = std::move(pretty);
    host_ = std::move(host);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> pretty_;
  std::optional<std::string> host_ = "fakehost";
};

}  // namespace platform::fake
