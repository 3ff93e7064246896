#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace platform::fake {

// Records what was posted and lets a test answer as a user would. Whether
// showing is allowed, and the error a post meets, are the test's to set.
// What it recorded may be read from any thread.
class Notifier final : public platform::Notifier {
 public:
  void canShow(std::function<void(bool)> answer) override {
    bool allowed = false;
    {
      std::lock_guard lock(mutex_);
      ++asked_;
      allowed = allowed_;
    }
    answer(allowed);
  }
  void post(const NotificationRequest& request, Posted posted) override {
    std::optional<std::string> failure;
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(request);
      failure = failure_;
    }
    if (posted) posted(failure);
  }
  void setOnResponse(std::function<void(const NotificationResponse&)> responded) override {
    std::lock_guard lock(mutex_);
    responded_ = std::move(responded);
  }

  // Answers as the user would, on the caller's thread; false when nobody
  // listens.
  bool respond(const NotificationResponse& response) {
    std::function<void(const NotificationResponse&)> responded;
    {
      std::lock_guard lock(mutex_);
      responded = responded_;
    }
    if (!responded) return false;
    responded(response);
    return true;
  }

  void setAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    allowed_ = allowed;
  }
  void setFailure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  std::vector<NotificationRequest> posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  int asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  bool allowed_ = true;
  std::optional<std::string> failure_;
  int asked_ = 0;
  std::vector<NotificationRequest> posted_;
  std::function<void(const NotificationResponse&)> responded_;
};

}  // namespace platform::fake
