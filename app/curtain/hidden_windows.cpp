#include "app/curtain/hidden_windows.h"

namespace qel::app {

std::shared_ptr<HiddenWindows> HiddenWindows::make(tavrin::QueuePtr main, Refresh refresh) {
  return std::shared_ptr<HiddenWindows>(new HiddenWindows(std::move(main), std::move(refresh)));
}

void HiddenWindows::onMain(std::function<void(HiddenWindows&)> work) {
  if (main_->isCurrent()) {
    work(*this);
    return;
  }
  main_->post([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void HiddenWindows::hide(uint32_t window, std::function<void()> done) {
  onMain([window, done = std::move(done)](HiddenWindows& self) mutable {
    {
      std::lock_guard held(self.lock_);
      self.ids_.insert(window);
    }
    self.refresh(std::move(done));
  });
}

void HiddenWindows::forget(uint32_t window) {
  onMain([window](HiddenWindows& self) {
    {
      std::lock_guard held(self.lock_);
      if (self.ids_.erase(window) == 0) return;
    }
    self.refresh(nullptr);
  });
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
