#pragma once

#include <functional>
#include <list>
#include <memory>

#include "platform/screen_changes.h"

namespace platform::fake {

// Screen changes a test announces with change(); watching() tells how many
// watches live.
class ScreenChanges final : public platform::ScreenChanges {
 public:
  std::unique_ptr<Watch> watch(std::function<void()> changed) override {
    auto entry = watchers_->insert(watchers_->end(), std::move(changed));
    return std::make_unique<Held>(watchers_, entry);
  }

  void change() {
    // A copy: a watcher may end its watch while it is told.
    const auto watchers = *watchers_;
    for (const auto& watcher : watchers) watcher();
  }
  size_t watching() const { return watchers_->size(); }

 private:
  using Watchers = std::list<std::function<void()>>;
  class Held final : public Watch {
   public:
    Held(std::shared_ptr<Watchers> watchers, Watchers::iterator entry)
        : watchers_(std::move(watchers)), entry_(entry) {}
    ~Held() override { watchers_->erase(entry_); }

   private:
    std::shared_ptr<Watchers> watchers_;
    Watchers::iterator entry_;
  };
  std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
};

}  // namespace platform::fake
