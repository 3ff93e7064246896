#pragma once

#include <optional>
#include <string_view>

namespace qel {

// The user's choice of locking the Mac after the device goes.
enum class LockAfter { automatic, always, never };

// "auto" follows whether the Mac was locked when the device connected.
inline bool locks(LockAfter choice, bool lockedAtStart) {
  switch (choice) {
    case LockAfter::automatic:
      return lockedAtStart;
    case LockAfter::always:
      return true;
    case LockAfter::never:
      return false;
  }
  return false;
}

// The stored words are "auto", "always" and "never".
inline std::string_view word(LockAfter choice) {
  switch (choice) {
    case LockAfter::automatic:
      return "auto";
    case LockAfter::always:
      return "always";
    case LockAfter::never:
      return "never";
  }
  return "never";
}

inline std::optional<LockAfter> lockAfterFromWord(std::string_view word) {
  if (word == "auto") return LockAfter::automatic;
  if (word == "always") return LockAfter::always;
  if (word == "never") return LockAfter::never;
  return std::nullopt;
}

}  // namespace qel
