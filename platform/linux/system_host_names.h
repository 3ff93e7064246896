#pragma once

#include <filesystem>
#include <string_view>

#include "platform/host_names.h"

namespace platform::linux {

// The pretty name from PRETTY_HOSTNAME in the machine-info file (as
// systemd's hostnamectl writes it) and the kernel's host name.
class SystemHostNames final : public HostNames {
 public:
  explicit SystemHostNames(std::filesystem::path machineInfo = "/etc/machine-info")
      : machineInfo_(std::move(machineInfo)) {}
  std::optional<std::string> prettyName() override;
  std::optional<std::string> hostName() override;

  // The value of PRETTY_HOSTNAME in a machine-info text (shell-style
  // assignments: plain, "double-quoted" with backslash escapes, or
  // 'single-quoted'); nothing when absent or not closed.
  static std::optional<std::string> prettyNameIn(std::string_view machineInfo);

 private:
  std::filesystem::path machineInfo_;
};

}  // namespace platform::linux
