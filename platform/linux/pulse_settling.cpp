#include "platform/linux/pulse_settling.h"

#include <chrono>

namespace platform::linux::pulse {

void Settling::appeared(uint32_t index, double now) {
  changed_[index] = now;
  appeared_[index] = now;
}

void Settling::gone(uint32_t index) {
  changed_.erase(index);
  appeared_.erase(index);
}

double Settling::lastChange(uint32_t index, double now) {
  const auto [at, first] = changed_.emplace(index, now);
  if (first && serverWasAway_) appeared_.emplace(index, now);
  return at->second;
}

bool Settling::settled(uint32_t index, double now) {
  const double changed = lastChange(index, now);
  if (const auto came = appeared_.find(index); came != appeared_.end() && now - came->second < restoreSeconds)
    return false;
  return now - changed >= settleSeconds;
}

void Settling::asked(uint32_t index, const std::string& name, double now) {
  changed_[index] = now;
  ++asks_[name];
}

bool Settling::askPending(uint32_t index, const std::string& name, double now) {
  // Only our ask's own settling: a restore still due does not hold up the
  // next ask.
  return asks_.count(name) && now - lastChange(index, now) < settleSeconds;
}

int Settling::asks(const std::string& name) const {
  const auto found = asks_.find(name);
  return found == asks_.end() ? 0 : found->second;
}

void Settling::done(const std::string& name) { asks_.erase(name); }

void Settling::forget() {
  changed_.clear();
  appeared_.clear();
  asks_.clear();
  serverWasAway_ = false;
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform::linux::pulse
