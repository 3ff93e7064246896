#include "hostkit/links/wake_setting.h"

#include "core/bounded_file.h"
#include "hostkit/session/local_network.h"

namespace qel {

namespace {

// The first line of a small sysfs file, without its line break; nothing
// when it cannot be read.
std::optional<std::string> firstLine(const std::filesystem::path& path) {
  // A sysfs file says it holds a page, whatever it holds.
  constexpr size_t maxBytes = 64 << 10;
  const auto read = tavrin::BoundedRead::of(path, maxBytes);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return std::nullopt;
  auto line = read.bytes.substr(0, read.bytes.find('\n'));
  if (line.size() > 64) return std::nullopt;
  return line;
}

// A name the system gave an interface, as one folder name: never a path
// that leads elsewhere.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::shared_ptr<WakeSetting> WakeSetting::make(Setup setup) {
  return std::shared_ptr<WakeSetting>(new WakeSetting(std::move(setup)));
}

WakeSetting::~WakeSetting() {
  std::lock_guard lock(mutex_);
  timer_.cancel();
}

std::optional<bool> WakeSetting::wakeFlag(const std::filesystem::path& sysfs, const std::string& interface) {
  if (!isPlainName(interface)) return std::nullopt;
  const auto value = firstLine(sysfs / "class" / "net" / interface / "device" / "power" / "wakeup");
  if (value == "enabled") return true;
  if (value == "disabled") return false;
  return std::nullopt;
}

bool WakeSetting::hasBattery(const std::filesystem::path& sysfs) {
  std::error_code error;
  std::filesystem::directory_iterator supplies(sysfs / "class" / "power_supply", error);
  if (error) return false;
  for (const auto& supply : supplies) {
    if (firstLine(supply.path() / "type") == "Battery") return true;
  }
  return false;
}

std::optional<bool> WakeSetting::read() const {
  if (!setup_.interfaces) return std::nullopt;
  const auto usable = LocalNetwork::interfaces(*setup_.interfaces);
  if (usable.empty()) return std::nullopt;
  return wakeFlag(setup_.sysfs, usable.front().name);
}

void WakeSetting::watch() {
  std::weak_ptr<WakeSetting> weak = weak_from_this();
  auto reading = [weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto value = self->read();
    std::lock_guard lock(self->mutex_);
    self->armed_ = value;
  };
  setup_.queue->post(reading);
  auto timer = setup_.queue->every(rereadInterval, reading);
  std::lock_guard lock(mutex_);
  timer_.cancel();
  timer_ = std::move(timer);
}

std::optional<bool> WakeSetting::armed() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

bool WakeSetting::laptop() const {
  std::call_once(laptopOnce_, [this] { laptop_ = hasBattery(setup_.sysfs); });
  return laptop_;
}

}  // namespace qel
