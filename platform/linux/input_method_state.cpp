#include "platform/linux/input_method_state.h"

#include <array>

namespace platform::linux {

namespace {

constexpr std::array<std::pair<InputMode, std::string_view>, 3> suffixes{{
    {InputMode::kana, ".Japanese"},
    {InputMode::latin, ".Roman"},
    {InputMode::wideLatin, ".WideRoman"},
}};

// The next code point of UTF-8 text; U+FFFD for a broken sequence.
char32_t nextCodePoint(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  int more = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xe ? 2 : (lead >> 3) == 0x1e ? 3 : -1;
  if (more < 0) return 0xfffd;
  char32_t value = more == 0 ? lead : lead & (0x3f >> more);
  for (int i = 0; i < more; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) return 0xfffd;
    value = (value << 6) | (static_cast<unsigned char>(text[at++]) & 0x3f);
  }
  return value;
}

}  // namespace

InputMode inputModeOfSymbol(std::string_view symbol) {
  bool latin = false;
  bool wide = false;
  for (size_t at = 0; at < symbol.size();) {
    const char32_t c = nextCodePoint(symbol, at);
    const bool kana = (c >= 0x3041 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0xff66 && c <= 0xff9d);
    if (kana) return InputMode::kana;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) latin = true;
    if ((c >= 0xff21 && c <= 0xff3a) || (c >= 0xff41 && c <= 0xff5a)) wide = true;
  }
  if (wide) return InputMode::wideLatin;
  return latin ? InputMode::latin : InputMode::unknown;
}

InputSourceInfo sourceOf(const InputMethodState& state) {
  if (state.framework.empty()) return {plainSourceIdentifier, {}, true};
  InputSourceInfo source;
  source.identifier = state.framework + ":" + state.engine;
  if (state.layout) {
    source.asciiCapable = !state.ownLayout;
    return source;
  }
  if (!state.language.empty()) source.languages.push_back(state.language);
  for (const auto& [mode, suffix] : suffixes) {
    if (mode == state.mode) source.identifier += suffix;
  }
  if (state.mode != InputMode::unknown) source.asciiCapable = state.mode == InputMode::latin;
  return source;
}

std::optional<EngineName> engineOf(std::string_view identifier) {
  const auto colon = identifier.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto engine = identifier.substr(colon + 1);
  for (const auto& [mode, suffix] : suffixes) {
    if (engine.ends_with(suffix)) {
      engine.remove_suffix(suffix.size());
      break;
    }
  }
  if (engine.empty()) return std::nullopt;
  return EngineName{std::string(identifier.substr(0, colon)), std::string(engine)};
}

}  // namespace platform::linux
