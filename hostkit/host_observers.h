#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/queue.h"
#include "hostkit/api/host_events.h"

namespace qel {

// The kit's events for any number of listeners: one HostEvents the kit's
// parts report to, handing each event to every listener still alive, on
// the main queue. Listeners are held weakly and called in the order they
// were added; one that is gone is skipped and forgotten. An event reported
// on the main queue reaches the listeners at once, one reported elsewhere
// is carried there. Several shelf changes reported before the main queue
// runs are told once.
class HostObservers final : public HostEvents, public std::enable_shared_from_this<HostObservers> {
 public:
  static std::shared_ptr<HostObservers> make(tavrin::QueuePtr main);

  // Any thread.
  void add(std::weak_ptr<HostEvents> observer);

  void status(const ServerStatus& status) override;
  void sound(bool on) override;
  void soundPaused(bool paused) override;
  void curtain(bool up) override;
  void fit(const tavrin::FitState& state, const std::string& name) override;
  void clipboardText(const std::string& text, const std::string& name) override;
  void clipboardPicture(const std::vector<uint8_t>& data, tavrin::ClipImageFormat format,
                        const std::string& name) override;
  void mutingChanged(bool muting) override;
  void playingChanged(bool playing) override;
  void lockRequested() override;
  void listening(const std::vector<std::string>& problems, bool starting) override;
  void shelfChanged() override;
  void shelfArrival(const tavrin::ShelfItem& item, const std::optional<std::filesystem::path>& saved) override;
  void copyAsked(const std::string& id) override;
  void peersLive(const std::set<std::string>& live) override;
  void peersChanged() override;
  void problems(const std::vector<HostProblem>& problems) override;

 private:
  explicit HostObservers(tavrin::QueuePtr main) : main_(std::move(main)) {}
  // Calls `tell` with every live listener on the main queue.
  void each(std::function<void(HostEvents&)> tell);
  void deliver(const std::function<void(HostEvents&)>& tell);

  tavrin::QueuePtr main_;
  std::mutex mutex_;  // guards observers_
  std::vector<std::weak_ptr<HostEvents>> observers_;
  std::atomic<bool> shelfChangePending_{false};
};

}  // namespace qel
