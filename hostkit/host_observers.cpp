#include "hostkit/host_observers.h"

namespace qel {

std::shared_ptr<HostObservers> HostObservers::make(tavrin::QueuePtr main) {
  return std::shared_ptr<HostObservers>(new HostObservers(std::move(main)));
}

void HostObservers::add(std::weak_ptr<HostEvents> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void HostObservers::each(std::function<void(HostEvents&)> tell) {
  if (main_->isCurrent()) {
    deliver(tell);
    return;
  }
  main_->post([weak = weak_from_this(), tell = std::move(tell)] {
    if (auto self = weak.lock()) self->deliver(tell);
  });
}

void HostObservers::deliver(const std::function<void(HostEvents&)>& tell) {
  std::vector<std::shared_ptr<HostEvents>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : observers_)
      if (auto observer = weak.lock()) live.push_back(std::move(observer));
  }
  // Outside the lock: a listener may add another.
  for (const auto& observer : live) tell(*observer);
}

void HostObservers::status(const ServerStatus& status) {
  each([status](HostEvents& events) { events.status(status); });
}

void HostObservers::sound(bool on) {
  each([on](HostEvents& events) { events.sound(on); });
}

void HostObservers::soundPaused(bool paused) {
  each([paused](HostEvents& events) { events.soundPaused(paused); });
}

void HostObservers::curtain(bool up) {
  each([up](HostEvents& events) { events.curtain(up); });
}

void HostObservers::fit(const tavrin::FitState& state, const std::string& name) {
  each([state, name](HostEvents& events) { events.fit(state, name); });
}

void HostObservers::clipboardText(const std::string& text, const std::string& name) {
  each([text, name](HostEvents& events) { events.clipboardText(text, name); });
}

void HostObservers::clipboardPicture(const std::vector<uint8_t>& data, tavrin::ClipImageFormat format,
                                     const std::string& name) {
  // The server tells it on the main queue: the picture is then not copied.
  if (main_->isCurrent()) {
    deliver([&data, format, &name](HostEvents& events) { events.clipboardPicture(data, format, name); });
    return;
  }
  each([data = std::make_shared<const std::vector<uint8_t>>(data), format, name](HostEvents& events) {
    events.clipboardPicture(*data, format, name);
  });
}

void HostObservers::mutingChanged(bool muting) {
  each([muting](HostEvents& events) { events.mutingChanged(muting); });
}

void HostObservers::playingChanged(bool playing) {
  each([playing](HostEvents& events) { events.playingChanged(playing); });
}

void HostObservers::lockRequested() {
  each([](HostEvents& events) { events.lockRequested(); });
}

void HostObservers::listening(const std::vector<std::string>& problems, bool starting) {
  each([problems, starting](HostEvents& events) { events.listening(problems, starting); });
}

void HostObservers::shelfChanged() {
  // The shelf tells on whatever thread changed it, maybe many times a
  // second: one telling waits at most.
  if (shelfChangePending_.exchange(true)) return;
  main_->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->shelfChangePending_ = false;
    self->deliver([](HostEvents& events) { events.shelfChanged(); });
  });
}

void HostObservers::shelfArrival(const tavrin::ShelfItem& item, const std::optional<std::filesystem::path>& saved) {
  each([item, saved](HostEvents& events) { events.shelfArrival(item, saved); });
}

void HostObservers::copyAsked(const std::string& id) {
  each([id](HostEvents& events) { events.copyAsked(id); });
}

void HostObservers::peersLive(const std::set<std::string>& live) {
  each([live](HostEvents& events) { events.peersLive(live); });
}

void HostObservers::peersChanged() {
  each([](HostEvents& events) { events.peersChanged(); });
}

void HostObservers::problems(const std::vector<HostProblem>& problems) {
  each([problems](HostEvents& events) { events.problems(problems); });
}

}  // namespace qel
