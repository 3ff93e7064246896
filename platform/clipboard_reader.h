#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace platform {

// Reads the desktop clipboard's current copy away from the main thread: its
// list of types and the bytes of one type. The program that made the copy
// answers each request itself, when and how it likes (it may make a large
// picture only when asked, trickle a text, send more than it announced, or
// never answer), and the windows must not wait for it. Pasteboard stays the
// main thread's view of the clipboard for writing; this reads only.
//
// Every call blocks its caller (a worker queue) until the owner answered,
// stopped answering or passed the bound, and never longer than the
// backend's time limits. Calls may come from any thread, one at a time or
// not.
class ClipboardReader {
 public:
  enum class Outcome {
    read,
    // The copy has no such type, or its owner refused it.
    absent,
    // More bytes than the bound, announced or sent: what came is dropped.
    tooLarge,
    // The owner left a step or the whole read unanswered past the limits.
    noAnswer,
    // A newer copy was made while this one was read.
    superseded,
    // close() was called.
    closed,
  };
  struct Fetched {
    Outcome outcome = Outcome::absent;
    tavrin::Bytes bytes;  // only with Outcome::read
  };

  virtual ~ClipboardReader() = default;

  // The type words of the copy (as Pasteboard::types names them); an empty
  // list when the clipboard holds nothing; nothing when its owner did not
  // answer in time or gave no usable list.
  virtual std::optional<std::vector<std::string>> types() = 0;
  // The bytes of `type` (a type word, as types() lists it), never more than
  // `maxBytes` of them in memory. After types(), only of the copy that list
  // came from: Outcome::superseded when another copy (the same program's
  // next one too) took the clipboard since.
  virtual Fetched fetch(const std::string& type, size_t maxBytes) = 0;
  // Ends the read under way and every later one at once, with
  // Outcome::closed: the process is stopping.
  virtual void close() {}

  // The bytes of `type`; nothing when fetch() gives no bytes.
  std::optional<tavrin::Bytes> read(const std::string& type, size_t maxBytes) {
    auto fetched = fetch(type, maxBytes);
    if (fetched.outcome != Outcome::read) return std::nullopt;
    return std::move(fetched.bytes);
  }
};

}  // namespace platform
