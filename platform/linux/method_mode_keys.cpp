#include "platform/linux/method_mode_keys.h"

#include <X11/keysym.h>

#include <utility>

#include "platform/linux/input_method_state.h"

namespace platform::linux {

std::optional<std::vector<uint32_t>> methodModeKeys(const InputSourceInfo& source, ModeKey key) {
  const auto engine = engineOf(source.identifier);
  if (!engine) return std::nullopt;
  if (engine->framework == "fcitx5") {
    // Fcitx 5's own keys to deactivate (its keyboard layout) and activate
    // (the group's input method); the engine's inner mode stays as it is.
    return std::vector<uint32_t>{key == ModeKey::latin ? uint32_t(XK_Hangul_Romaja) : uint32_t(XK_Hangul_Hanja)};
  }
  if (engine->framework != "ibus" || engine->engine != "anthy") return std::nullopt;
  // Anthy's on-off key goes from kana or wide Latin to Latin, and from Latin
  // to kana.
  const std::string& id = source.identifier;
  const uint32_t onOff = XK_Zenkaku_Hankaku;
  if (id.ends_with(".Japanese")) return key == ModeKey::latin ? std::vector<uint32_t>{onOff} : std::vector<uint32_t>{};
  if (id.ends_with(".WideRoman"))
    return key == ModeKey::latin ? std::vector<uint32_t>{onOff} : std::vector<uint32_t>{onOff, onOff};
  if (id.ends_with(".Roman")) return key == ModeKey::latin ? std::vector<uint32_t>{} : std::vector<uint32_t>{onOff};
  return std::nullopt;
}

std::optional<std::string> sourceAfterModeKeys(const InputSourceInfo& source, ModeKey key) {
  if (!methodModeKeys(source, key)) return std::nullopt;
  const auto engine = engineOf(source.identifier);
  if (engine->framework != "ibus") return std::nullopt;
  return engine->framework + ":" + engine->engine + (key == ModeKey::latin ? ".Roman" : ".Japanese");
}

std::optional<std::vector<uint32_t>> MethodModeKeyPresses::keysFor(uint16_t code) {
  constexpr uint16_t eisu = 102;
  constexpr uint16_t kana = 104;
  if ((code != eisu && code != kana) || !options_.inputSource) return std::nullopt;
  auto source = options_.inputSource();
  if (!source) return std::nullopt;
  const auto key = code == eisu ? ModeKey::latin : ModeKey::kana;
  const uint64_t shown = options_.modeChangesShown ? options_.modeChangesShown() : 0;
  const double now = options_.clock->uptime();
  if (toggled_) {
    // Shown in full (or the count began again with another method), given
    // up on, or another engine chosen since: the method's word holds.
    const auto toggledEngine = engineOf(toggled_->source);
    const auto engine = engineOf(source->identifier);
    const bool sameEngine = engine && toggledEngine && engine->framework == toggledEngine->framework &&
                            engine->engine == toggledEngine->engine;
    if (shown < toggled_->shownBefore || shown - toggled_->shownBefore >= toggled_->toggles || now >= toggled_->until ||
        !sameEngine)
      toggled_.reset();
  }
  if (toggled_) source = InputSourceInfo{toggled_->source, source->languages, std::nullopt};
  auto keys = methodModeKeys(*source, key);
  const auto after = sourceAfterModeKeys(*source, key);
  if (keys && !keys->empty() && after) {
    if (!toggled_) toggled_ = Toggled{{}, shown, 0, 0};
    toggled_->source = *after;
    toggled_->toggles += keys->size();
    toggled_->until = now + options_.patience;
  }
  return keys;
}

}  // namespace platform::linux
