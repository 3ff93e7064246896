#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace platform::fake {

// Records what was posted and lets a test answer as a user would. Whether
// showing is allowed, and the error a post meets, are the test's to set.
class Notifier final : public platform::Notifier {
 public:
  void canShow(std::function<void(bool)> answer) override {
    ++asked;
    answer(allowed);
  }
  void post(const NotificationRequest& request, Posted posted) override {
    this->posted.push_back(request);
    if (posted) posted(failure);
  }
  void setOnResponse(std::function<void(const NotificationResponse&)> responded) override {
    responded_ = std::move(responded);
  }

  // Answers as the user would; false when nobody listens.
  bool respond(const NotificationResponse& response) {
    if (!responded_) return false;
    responded_(response);
    return true;
  }

  bool allowed = true;
  std::optional<std::string> failure;
  int asked = 0;
  std::vector<NotificationRequest> posted;

 private:
  std::function<void(const NotificationResponse&)> responded_;
};

}  // namespace platform::fake
