#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/input_sources.h"

namespace platform::fake {

// Scriptable input sources: a test adds sources, chooses the selected one and
// the ASCII-capable one, makes selection fail, and fires change notices.
// Every selection asked for is recorded.
class InputSources final : public platform::InputSources {
 public:
  std::optional<InputSourceInfo> current() override;
  std::optional<InputSourceInfo> currentASCIICapable() override;
  int select(const std::string& identifier) override;
  void watch(std::function<void()> onChange) override;

  void add(InputSourceInfo source);
  // Selects without recording (the user switching sources); no notice fired.
  void setCurrent(std::optional<std::string> identifier);
  void setASCIICapable(std::optional<std::string> identifier);
  // The status `select` returns; 0 selects.
  void setSelectStatus(int status);
  void setKeyRoundTrip(double seconds) { keyRoundTrip_ = seconds; }
  double keyRoundTrip() override { return keyRoundTrip_; }
  // What keysHeld answers, asked each time; 0 without one.
  void setKeysHeld(std::function<double()> held) {
    std::lock_guard lock(mutex_);
    keysHeld_ = std::move(held);
  }
  double keysHeld() override {
    std::function<double()> held;
    {
      std::lock_guard lock(mutex_);
      held = keysHeld_;
    }
    return held ? held() : 0;
  }
  // What readsKeysThroughOwnLayout answers for each source; none by default.
  void setReadsKeysThroughOwnLayout(std::string identifier, bool reads) {
    std::lock_guard lock(mutex_);
    ownLayout_[std::move(identifier)] = reads;
  }
  bool readsKeysThroughOwnLayout() override {
    std::lock_guard lock(mutex_);
    auto found = current_ ? ownLayout_.find(*current_) : ownLayout_.end();
    return found != ownLayout_.end() && found->second;
  }
  // Asks for the method to catch up are answered at once unless held:
  // then they wait until answered, or never are (a method that hangs).
  void whenKeysHandled(size_t keys, std::function<void()> then) override;
  void holdKeysHandled(bool held);
  // Answers the asks held so far; how many there were.
  size_t answerKeysHandled();
  // The keys of each ask, in order.
  std::vector<size_t> keysHandledAsks() const;
  std::vector<std::string> selections() const;
  std::optional<std::string> currentIdentifier() const;
  // Calls every watcher, as the system does after a change.
  void notifyChange();

 private:
  std::optional<InputSourceInfo> find(const std::optional<std::string>& identifier) const;

  mutable std::mutex mutex_;
  std::map<std::string, InputSourceInfo> sources_;
  std::optional<std::string> current_;
  std::optional<std::string> asciiCapable_;
  int selectStatus_ = 0;
  std::atomic<double> keyRoundTrip_ = 0;
  std::vector<std::string> selections_;
  std::vector<std::function<void()>> watchers_;
  std::function<double()> keysHeld_;
  std::map<std::string, bool> ownLayout_;
  bool keysHandledHeld_ = false;
  std::vector<std::function<void()>> keysHandledWaiting_;
  std::vector<size_t> keysHandledAsks_;
};

}  // namespace platform::fake
