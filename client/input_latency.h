#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/client_message.h"

namespace tavrin::client {

// The answer-time meter of a session. This build measures nothing yet: no
// message is an input it times, and every period is empty.
class InputLatency {
 public:
  enum class Kind { pointer, scroll, key };

  std::optional<Kind> kind(const ClientMessage&) const { return std::nullopt; }
  void input(Kind, double) {}
  void frame(double) {}
  // The period's answer and stall times in milliseconds.
  std::pair<std::optional<int>, std::optional<int>> takePeriod() { return {}; }
  std::optional<std::string> takeSummary(const std::string&, double) { return std::nullopt; }
  static std::string fileName(const std::string& host, double) { return host; }
  static void write(const std::string&, const std::string&) {}
};

}  // namespace tavrin::client
