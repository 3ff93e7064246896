#pragma once

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/http_client.h"

namespace platform::fake {

// Records every request. A scripted answer is given at once (inside post(),
// which the real client never does: callers must cope with either); without
// one the request waits until the test answers it.
class HttpClient final : public platform::HttpClient {
 public:
  void post(HttpRequest request, Done done) override {
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(request));
    if (script_.empty()) {
      waiting_.push_back(std::move(done));
      return;
    }
    auto answer = std::move(script_.front());
    script_.pop_front();
    lock.unlock();
    done(std::move(answer));
  }

  // The next requests are answered with these, in order.
  void script(std::vector<HttpAnswer> answers) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
  }
  // Answers the oldest waiting request; false when none waits.
  bool answer(HttpAnswer answer) {
    std::unique_lock lock(mutex_);
    if (waiting_.empty()) return false;
    auto done = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    done(std::move(answer));
    return true;
  }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::deque<HttpAnswer> script_;
  std::deque<Done> waiting_;
};

}  // namespace platform::fake
