#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/input_sources.h"

namespace platform::linux {

// The keys of a Japanese keyboard that choose how the input method types:
// 英数 (Latin letters) and かな (kana).
enum class ModeKey { latin, kana };

// The key symbols to press, one after the other, that bring the input
// method of `source` into the mode `key` asks for, as that key does on a
// Japanese keyboard: empty when the method is in that mode already; none when
// the method offers no key for it (the key then goes out as it stands).
// Fcitx 5 has keys that turn its input method on and off; IBus's Anthy one
// that toggles between kana and Latin input, pressed only when its mode is
// known.
std::optional<std::vector<uint32_t>> methodModeKeys(const InputSourceInfo& source, ModeKey key);

// The source `source` becomes once the keys methodModeKeys gives for `key`
// have taken effect, where those keys toggle (so that a key pressed before
// the method has shown the mode they lead to must start from it); none where
// they set the mode outright or there are none.
std::optional<std::string> sourceAfterModeKeys(const InputSourceInfo& source, ModeKey key);

// The keys a device's 英数 (102) and かな (104) go out as: the input method's
// own keys for the mode, asked of the method in use when the key comes. Keys
// that toggle the mode start from the mode they were last sent toward, so
// that one pressed before the method has shown the last one's effect does
// not undo it.
class MethodModeKeyPresses {
 public:
  struct Options {
    // The input source in use; without it those keys go out as they stand.
    std::function<std::optional<InputSourceInfo>()> inputSource;
    // How many changes of mode the input method has shown so far; a mode
    // that toggles sent here stand for the one shown until the method has
    // shown as many changes as were sent.
    std::function<uint64_t()> modeChangesShown;
    tavrin::ClockPtr clock;
    // How long a mode toggled here stands while the method shows nothing of
    // it (the keys reached no program that hands them to it).
    double patience = 2.0;
  };
  explicit MethodModeKeyPresses(Options options) : options_(std::move(options)) {}

  // The key symbols to press for the device's key `code`; none when the key
  // is neither or the method offers no keys for it (it goes out as it
  // stands).
  std::optional<std::vector<uint32_t>> keysFor(uint16_t code);

 private:
  Options options_;
  // The mode toggles sent here that the method may not have shown yet: the
  // source they lead to, the method's count of changes shown when the first
  // went out, how many went out, and until when they stand.
  struct Toggled {
    std::string source;
    uint64_t shownBefore = 0;
    uint64_t toggles = 0;
    double until = 0;
  };
  std::optional<Toggled> toggled_;
};

}  // namespace platform::linux
