#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clipboard_reader.h"
#include "platform/fake/pasteboard.h"

namespace platform::fake {

// Reads the in-memory clipboard from any thread. A test may hold the reads:
// each one then waits, on its worker's thread, at its list of types until
// the test lets reads go on, as a slow program answering would. As the real
// reader, it gives the bytes only of the copy its last list came from: a
// copy made in between (see afterTypes) ends the read as superseded.
class ClipboardReader final : public platform::ClipboardReader {
 public:
  explicit ClipboardReader(std::shared_ptr<platform::fake::Pasteboard> pasteboard)
      : pasteboard_(std::move(pasteboard)) {}

  std::optional<std::vector<std::string>> types() override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
    const auto between = afterTypes;
    lock.unlock();
    // What the clipboard holds once the owner answers, as with a real one.
    const auto copy = pasteboard_->copies();
    auto types = pasteboard_->types();
    lock.lock();
    listed_ = copy;
    lock.unlock();
    if (between) between();
    return types;
  }

  Fetched fetch(const std::string& type, size_t maxBytes) override {
    {
      std::lock_guard lock(mutex_);
      ++reads_;
      if (listed_ && *listed_ != pasteboard_->copies()) return {Outcome::superseded, {}};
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
  // Run after each list of types is taken, before its bytes are asked for
  // (another program copying in between). Set before reads start.
  std::function<void()> afterTypes;

 private:
  const std::shared_ptr<platform::fake::Pasteboard> pasteboard_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int started_ = 0;
  int reads_ = 0;
  // The copy the last list came from.
  std::optional<int64_t> listed_;
};

}  // namespace platform::fake
