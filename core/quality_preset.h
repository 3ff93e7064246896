#pragma once

#include <array>
#include <string_view>

#include "core/enum_words.h"
#include "core/stream_config.h"

namespace tavrin {

// The device's stream-quality presets. The host streams whatever
// configuration it is sent; the device picks the preset.
enum class QualityPreset { home, away, saver };

template <>
struct EnumWords<QualityPreset> {
  static constexpr std::array<std::string_view, 3> words{"home", "away", "saver"};
};

// The picture settings the device asks for with a preset.
StreamConfig config(QualityPreset preset);
// The AAC sound bit rate asked for, in kbit/s.
int audioKbps(QualityPreset preset);
// The video's data use in one hour, in gigabytes of 10^9 bytes (sound not counted).
double maxGigabytesPerHour(QualityPreset preset);
// The name shown to the user. It is the key of the core library's string
// table; no translations ship, so the key itself is the title.
std::string_view title(QualityPreset preset);

// How the device chooses a preset: one fixed, or by the network's cost.
// `automatic` travels as "auto" (a word C++ reserves).
enum class QualityMode { automatic, home, away, saver };

template <>
struct EnumWords<QualityMode> {
  static constexpr std::array<std::string_view, 4> words{"auto", "home", "away", "saver"};
};

// The preset a mode stands for; `automatic` takes "away" on an expensive
// network (as the caller judges it) and "home" otherwise.
QualityPreset resolve(QualityMode mode, bool onExpensiveNetwork);

}  // namespace tavrin
