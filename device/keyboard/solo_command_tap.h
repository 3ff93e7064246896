#pragma once

#include <cstdint>
#include <optional>

namespace tavrin {

// Lets a hardware keyboard without the JIS input-mode keys reach them: the
// left command key tapped alone gives 英数 (102), the right one かな (104).
// Fed every key-down and key-up as Mac codes, with times in seconds of any
// steady clock.
struct SoloCommandTap {
  static constexpr double maxDuration = 0.6;

  // The command key (54 or 55) that went down alone and may still be a lone tap.
  std::optional<uint16_t> candidate;
  // When it went down.
  double since = 0;

  // A command key down with no candidate arms; any other key down, or a
  // second command key, disarms.
  void keyDown(uint16_t code, double at);
  // The key the lone tap stands for, when this is the candidate's up within
  // maxDuration of its down; another key's up leaves the candidate.
  std::optional<uint16_t> keyUp(uint16_t code, double at);

  bool operator==(const SoloCommandTap&) const = default;
};

}  // namespace tavrin
