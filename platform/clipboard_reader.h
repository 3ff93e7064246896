#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/text.h"

namespace platform {

// Reads the bytes of one type of the desktop clipboard's current copy away
// from the main thread. The program that made the copy may take a long while
// to hand over a large picture (it may make it only when asked), and the
// windows must not wait for it. Pasteboard stays the main thread's view of
// the clipboard; this reads only.
//
// read() blocks its caller (a worker queue) until the bytes arrived, the
// owner stopped answering or the bound was passed. Calls may come from any
// thread, one at a time or not.
class ClipboardReader {
 public:
  virtual ~ClipboardReader() = default;

  // The bytes of `type` (a type word, as Pasteboard::types lists it); nothing
  // when the copy has no such type, its owner did not answer in time, or it
  // holds more than `maxBytes`.
  virtual std::optional<tavrin::Bytes> read(const std::string& type, size_t maxBytes) = 0;
};

}  // namespace platform
