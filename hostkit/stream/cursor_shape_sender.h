#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "hostkit/stream/cursor_shape.h"

namespace qel {

// What a `cursorShape` message carries: the picture only the first time its
// identifier goes to a connection.
struct CursorShapeMessage {
  std::string id;
  std::optional<std::string> png;  // standard Base64 with padding, no line breaks
  double width = 0;
  double height = 0;
  double hotX = 0;
  double hotY = 0;

  bool operator==(const CursorShapeMessage&) const = default;
};

// Remembers which pictures one connection has; a new connection gets a new
// sender, so a device that comes back receives every picture again. Used on
// the server queue only.
class CursorShapeSender {
 public:
  CursorShapeMessage message(const CursorShape& shape);
  bool hasSent(const std::string& id) const { return sent_.contains(id); }

 private:
  std::unordered_set<std::string> sent_;
};

}  // namespace qel
