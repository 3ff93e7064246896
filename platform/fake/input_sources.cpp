#include "platform/fake/input_sources.h"

namespace platform::fake {

std::optional<InputSourceInfo> InputSources::find(const std::optional<std::string>& identifier) const {
  if (!identifier) return std::nullopt;
  auto it = sources_.find(*identifier);
  if (it == sources_.end()) return std::nullopt;
  return it->second;
}

std::optional<InputSourceInfo> InputSources::current() {
  std::lock_guard lock(mutex_);
  return find(current_);
}

std::optional<InputSourceInfo> InputSources::currentASCIICapable() {
  std::lock_guard lock(mutex_);
  return find(asciiCapable_);
}

int InputSources::select(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  selections_.push_back(identifier);
  if (selectStatus_ != 0) return selectStatus_;
  if (!sources_.count(identifier)) return -50;
  current_ = identifier;
  return 0;
}

void InputSources::watch(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::move(onChange));
}

void InputSources::add(InputSourceInfo source) {
  std::lock_guard lock(mutex_);
  auto id = source.identifier;
  sources_[id] = std::move(source);
}

void InputSources::setCurrent(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  current_ = std::move(identifier);
}

void InputSources::setASCIICapable(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  asciiCapable_ = std::move(identifier);
}

void InputSources::setSelectStatus(int status) {
  std::lock_guard lock(mutex_);
  selectStatus_ = status;
}

void InputSources::whenKeysHandled(size_t keys, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    keysHandledAsks_.push_back(keys);
    if (keysHandledHeld_) {
      keysHandledWaiting_.push_back(std::move(then));
      return;
    }
  }
  then();
}

void InputSources::holdKeysHandled(bool held) {
  std::lock_guard lock(mutex_);
  keysHandledHeld_ = held;
}

size_t InputSources::answerKeysHandled() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(keysHandledWaiting_);
  }
  for (auto& then : waiting) then();
  return waiting.size();
}

std::vector<size_t> InputSources::keysHandledAsks() const {
  std::lock_guard lock(mutex_);
  return keysHandledAsks_;
}

std::vector<std::string> InputSources::selections() const {
  std::lock_guard lock(mutex_);
  return selections_;
}

std::optional<std::string> InputSources::currentIdentifier() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void InputSources::notifyChange() {
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lock(mutex_);
    watchers = watchers_;
  }
  for (auto& watcher : watchers) watcher();
}

}  // namespace platform::fake
