#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "core/client_message.h"

namespace qel {

// The input of the device that waits for the injector: bounded, and
// coalesced as remote-input systems do. Consecutive pointer moves become one
// (the latest absolute position; relative moves add up), consecutive scrolls
// of one continuing phase add up (each axis clamped to the largest step one
// message may carry), keys, buttons, texts and system actions stay in order
// and are never merged. A release drops everything still waiting: nothing
// the device sent before it went is injected after. Any thread.
class InputInbox {
 public:
  // One piece of waiting work: a message, or (none) the release of
  // everything held.
  using Entry = std::optional<tavrin::ClientMessage>;

  // Room for a burst of a few thousand key presses sent at once (each a
  // key-down and its key-up, never merged), which the injector posts in
  // well under a second: none of them is lost. A fuller inbox is a device
  // flooding, and what comes then is dropped.
  static constexpr size_t maxEntries = 8192;
  static constexpr size_t maxTextBytes = 256 * 1024;

  // False when the message was dropped because the inbox is full.
  bool push(const tavrin::ClientMessage& message);
  // Drops what waits and puts the release first in line.
  void pushRelease();
  // The oldest entry; nothing when the inbox is empty.
  std::optional<Entry> pop();

  size_t size() const;
  // The messages dropped for want of room since the last call.
  int64_t takeDropped();

 private:
  bool merge(const tavrin::ClientMessage& message);  // lock held

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  size_t textBytes_ = 0;
  int64_t dropped_ = 0;
};

}  // namespace qel
