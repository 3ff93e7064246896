#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/clipboard_reader.h"
#include "platform/fake/pasteboard.h"

namespace platform::fake {

// Reads the in-memory clipboard from any thread. A test may hold the reads:
// each one then waits, on its worker's thread, at its list of types until
// the test lets reads go on, as a slow program answering would.
class ClipboardReader final : public platform::ClipboardReader {
 public:
  explicit ClipboardReader(std::shared_ptr<platform::fake::Pasteboard> pasteboard)
      : pasteboard_(std::move(pasteboard)) {}

  std::optional<std::vector<std::string>> types() override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
    lock.unlock();
    // What the clipboard holds once the owner answers, as with a real one.
    return pasteboard_->types();
  }

  Fetched fetch(const std::string& type, size_t maxBytes) override {
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    for (const auto& [name, bytes] : pasteboard_->contents()) {
      if (name != type) continue;
      if (bytes.size() > maxBytes) return {Outcome::tooLarge, {}};
      return {Outcome::read, bytes};
    }
    return {Outcome::absent, {}};
  }

  // Reads from now on wait until release().
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Waits until `count` reads (lists of types) have started, held or not;
  // false at the deadline.
  bool waitForStarted(int count, double seconds = 10.0) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return started_ >= count; });
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Types whose bytes were read.
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  const std::shared_ptr<platform::fake::Pasteboard> pasteboard_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int started_ = 0;
  int reads_ = 0;
};

}  // namespace platform::fake
