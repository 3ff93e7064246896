#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace qel::app {

// The curtain's windows as the screen capture sees them: the numbers of the
// windows that cover the screens now, which the capture leaves out of the
// picture, and the way to tell the capture that they changed. The curtain
// rewrites the numbers whenever it makes, re-makes or drops its windows and
// then asks for a refresh; until the curtain itself is built it stays empty.
class CurtainWindows {
 public:
  using Refresh = std::function<void(std::function<void()> done)>;

  std::set<uint32_t> ids() const {
    std::lock_guard lock(idsLock_);
    return ids_;
  }
  void setIds(std::set<uint32_t> ids) {
    std::lock_guard lock(idsLock_);
    ids_ = std::move(ids);
  }

  // Set once at launch, before the curtain can go up.
  void setRefreshCapture(Refresh refresh) { refresh_ = std::move(refresh); }
  // Calls `done` once the capture uses the current numbers (at once when
  // nothing refreshes). Main queue.
  void refreshCapture(std::function<void()> done) const {
    if (refresh_) {
      refresh_(std::move(done));
    } else if (done) {
      done();
    }
  }

 private:
  mutable std::mutex idsLock_;  // held only for the read or the write
  std::set<uint32_t> ids_;
  Refresh refresh_;
};

}  // namespace qel::app
