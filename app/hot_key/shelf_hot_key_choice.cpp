#include "app/hot_key/shelf_hot_key_choice.h"
#include "app/look/desktop_words.h"

#include <charconv>
#include <limits>

#include "core/text.h"
#include "core/unicode.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/input_event.h"

namespace qel::app {

namespace {

std::optional<uint32_t> decimal32(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto end = piece.data() + piece.size();
  const auto [at, error] = std::from_chars(piece.data(), end, value);
  if (error != std::errc() || at != end || value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Upper-cased, unless empty or nothing but white space.
std::optional<std::string> shownName(std::string_view typed) {
  bool blank = true;
  for (size_t at = 0; at < typed.size() && blank;)
    blank = tavrin::unicode::isWhiteSpace(tavrin::text::decodeUTF8(typed, at));
  if (blank) return std::nullopt;
  return tavrin::unicode::uppercase(typed);
}

}  // namespace

std::string ShelfHotKeyChoice::text() const {
  if (!keyCode) return "off";
  return std::to_string(*keyCode) + ":" + std::to_string(modifiers) + ":" + keyName;
}

std::string ShelfHotKeyChoice::title() const {
  if (!keyCode) return "使わない";
  // Written as this desktop writes a shortcut: "Ctrl+Alt+Shift+Super+V".
  std::string shown;
  const auto add = [&](bool held, std::string_view name) {
    if (held) shown.append(name).append(DesktopWords::keyJoin);
  };
  add(modifiers & control, DesktopWords::ctrl);
  add(modifiers & option, DesktopWords::alt);
  add(modifiers & shift, DesktopWords::shift);
  add(modifiers & command, DesktopWords::super);
  return shown + keyName;
}

std::optional<ShelfHotKeyChoice> ShelfHotKeyChoice::parse(std::string_view text) {
  if (text == "off") return off();
  const auto first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto code = decimal32(text.substr(0, first));
  const auto modifiers = decimal32(text.substr(first + 1, second - first - 1));
  if (!code || !modifiers) return std::nullopt;
  return ShelfHotKeyChoice{code, *modifiers, std::string(text.substr(second + 1))};
}

ShelfHotKeyChoice ShelfHotKeyChoice::saved(const platform::Defaults* defaults) {
  if (const auto stored = settings::shelfHotKeyCombo.read(defaults)) return parse(*stored).value_or(defaultChoice());
  const auto older = settings::shelfHotKey.read(defaults);
  if (!older) return defaultChoice();
  if (*older == "commandShiftV") return {9, command | shift, "V"};
  if (*older == "optionCommandV") return {9, option | command, "V"};
  if (*older == "controlCommandV") return {9, control | command, "V"};
  if (*older == "off") return off();
  return defaultChoice();
}

std::optional<ShelfHotKeyChoice> ShelfHotKeyChoice::recorded(const KeyDown& key, platform::KeyLayout* layout) {
  namespace flag = platform::flag;
  uint32_t modifiers = 0;
  if (key.flags & flag::command) modifiers |= command;
  if (key.flags & flag::option) modifiers |= option;
  if (key.flags & flag::control) modifiers |= control;
  if (key.flags & flag::shift) modifiers |= shift;
  if (!(modifiers & (command | option | control))) return std::nullopt;
  return ShelfHotKeyChoice{key.keyCode, modifiers, nameOfKey(key, layout)};
}

std::string ShelfHotKeyChoice::nameOfKey(const KeyDown& key, platform::KeyLayout* layout) {
  switch (key.keyCode) {
    case 36:
      return "↩";
    case 48:
      return "⇥";
    case 49:
      return "Space";
    case 51:
      return "⌫";
    case 123:
      return "←";
    case 124:
      return "→";
    case 125:
      return "↓";
    case 126:
      return "↑";
    default:
      break;
  }
  if (layout)
    if (const auto typed = layout->baseCharacter(key.keyCode))
      if (auto name = shownName(*typed)) return *name;
  if (!key.characters.empty()) return tavrin::unicode::uppercase(key.characters);
  return "?";
}

}  // namespace qel::app
