#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/queue.h"
#include "platform/network_interfaces.h"

namespace qel {

// Whether this machine wakes for network access, and whether it is a
// laptop, from sysfs: the usable interface's (LocalNetwork) device wake
// flag, "enabled" or "disabled" (anything else, or no such file, is not
// known), re-read every 600 s on a worker queue; a laptop has a power
// supply of type "Battery". The sysfs root is given, so tests use a folder
// of their own.
class WakeSetting : public std::enable_shared_from_this<WakeSetting> {
 public:
  static constexpr double rereadInterval = 600;

  struct Setup {
    std::filesystem::path sysfs = "/sys";
    std::shared_ptr<platform::NetworkInterfaces> interfaces;
    // Where the readings run.
    tavrin::QueuePtr queue;
  };

  static std::shared_ptr<WakeSetting> make(Setup setup);
  ~WakeSetting();

  // Reads now and every 600 s from then on, in place of an earlier watch.
  // Returns at once; any thread.
  void watch();
  // The last reading; nothing until the first and after a failed one. Any
  // thread.
  std::optional<bool> armed() const;
  // Worked out at the first call and kept. Any thread.
  bool laptop() const;

  // One reading of an interface's wake flag under `sysfs`.
  static std::optional<bool> wakeFlag(const std::filesystem::path& sysfs, const std::string& interface);
  // Whether a power supply under `sysfs` is a battery.
  static bool hasBattery(const std::filesystem::path& sysfs);

 private:
  explicit WakeSetting(Setup setup) : setup_(std::move(setup)) {}
  std::optional<bool> read() const;

  Setup setup_;
  mutable std::mutex mutex_;  // guards armed_ and timer_
  std::optional<bool> armed_;
  tavrin::TaskHandle timer_;
  mutable std::once_flag laptopOnce_;
  mutable bool laptop_ = false;
};

}  // namespace qel
