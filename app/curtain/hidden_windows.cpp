#include "app/curtain/hidden_windows.h"

#include "core/queue_check.h"

namespace qel::app {

std::shared_ptr<HiddenWindows> HiddenWindows::make(tavrin::QueuePtr main) {
  return std::shared_ptr<HiddenWindows>(new HiddenWindows(std::move(main)));
}

void HiddenWindows::hide(uint32_t window, std::function<void()> done) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  {
    std::lock_guard held(lock_);
    ids_.insert(window);
  }
  refresh(std::move(done));
}

void HiddenWindows::forget(uint32_t window) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  {
    std::lock_guard held(lock_);
    if (ids_.erase(window) == 0) return;
  }
  refresh(nullptr);
}

std::set<uint32_t> HiddenWindows::ids() const {
  std::lock_guard held(lock_);
  return ids_;
}

void HiddenWindows::refresh(std::function<void()> done) {
  if (!refresh_) {
    if (done) done();
    return;
  }
  // The capture answers from its own queue; the caller shows its window on
  // the main one, and only while this registry lives.
  refresh_([main = main_, weak = weak_from_this(), done = std::move(done)] {
    if (!done) return;
    main->post([weak, done] {
      if (weak.lock()) done();
    });
  });
}

}  // namespace qel::app
