#include "platform/linux/method_mode_keys.h"

#include <X11/keysym.h>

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

}  // namespace platform::linux
