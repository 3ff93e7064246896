#include "device/keyboard/host_keys.h"

#include "core/localized.h"
#include "device/keyboard/shortcut_keys.h"
#include "device/keyboard/system_action_title.h"

namespace tavrin {
namespace {

namespace code {
constexpr uint16_t a = 0, d = 2, z = 6, q = 12, y = 16, tab = 48, space = 49, backspace = 51, escape = 53,
                   rightCommand = 54, leftCommand = 55, leftControl = 59, rightControl = 62, home = 115, pageUp = 116,
                   f4 = 118, end = 119, pageDown = 121, f1 = 122, left = 123, right = 124, down = 125, up = 126;
}  // namespace code

constexpr Modifiers none{};
constexpr Modifiers shift = Modifiers::shift;
constexpr Modifiers control = Modifiers::control;
constexpr Modifiers option = Modifiers::option;
constexpr Modifiers command = Modifiers::command;

Modifiers swapControlCommand(Modifiers modifiers) {
  Modifiers swapped = modifiers;
  swapped.remove({Modifiers::control, Modifiers::command});
  if (modifiers.contains(control)) swapped.insert(command);
  if (modifiers.contains(command)) swapped.insert(control);
  return swapped;
}

// Shift aside, the modifiers are exactly `only` (no function bit either).
bool exactly(Modifiers modifiers, Modifiers only) {
  Modifiers rest = modifiers;
  rest.remove(shift);
  return rest == only;
}

// The shift bit of `modifiers` added to `base`.
Modifiers keepingShift(Modifiers modifiers, Modifiers base) { return base | (modifiers & shift); }

std::optional<MappedKey> shortcutOnPC(HostOS os, uint16_t c, Modifiers m) {
  const bool windows = os == HostOS::windows;
  if (exactly(m, command)) {
    switch (c) {
      case code::space:
        return windows ? MappedKey{code::escape, control} : MappedKey{code::f1, option};
      case code::z:
        if (windows && m == Modifiers{command, shift}) return MappedKey{code::y, control};
        return std::nullopt;
      case code::q:
        return MappedKey{code::f4, option};
      case code::tab:
        return MappedKey{code::tab, keepingShift(m, option)};
      case code::left:
        return MappedKey{code::home, keepingShift(m, none)};
      case code::right:
        return MappedKey{code::end, keepingShift(m, none)};
      case code::down:
        return MappedKey{code::end, keepingShift(m, control)};
      case code::up:
        return MappedKey{code::home, keepingShift(m, control)};
      default:
        return std::nullopt;
    }
  }
  if (exactly(m, option)) {
    if (c == code::left || c == code::right) return MappedKey{c, keepingShift(m, control)};
    if (c == code::backspace) return MappedKey{code::backspace, control};
  }
  if (exactly(m, control) && c == code::space && windows) return MappedKey{HostKeys::zenkakuHankaku, none};
  return std::nullopt;
}

std::string join(std::string text, std::string_view part) {
  if (!text.empty()) text += "+";
  text += part;
  return text;
}

}  // namespace

const std::map<uint16_t, KeyAction::Modifier>& HostKeys::placeOnPC() {
  static const std::map<uint16_t, KeyAction::Modifier> table{
      {59, {ModifierKey::control, 59}}, {58, {ModifierKey::command, 55}}, {55, {ModifierKey::option, 58}},
      {54, {ModifierKey::option, 61}},  {61, {ModifierKey::control, 62}}, {62, {ModifierKey::control, 62}},
  };
  return table;
}

const std::map<uint16_t, KeyAction::Modifier>& HostKeys::meaningOnPC() {
  static const std::map<uint16_t, KeyAction::Modifier> table{
      {59, {ModifierKey::command, 55}}, {58, {ModifierKey::option, 58}}, {55, {ModifierKey::control, 59}},
      {54, {ModifierKey::control, 62}}, {61, {ModifierKey::option, 61}}, {62, {ModifierKey::command, 54}},
  };
  return table;
}

MappedKey HostKeys::translate(uint16_t c, Modifiers m) const {
  if (!isPC(os)) return MappedKey{c, m};
  if (auto pc = shortcutOnPC(os, c, m)) return *pc;
  return MappedKey{c, swapControlCommand(m)};
}

std::string HostKeys::describe(uint16_t c, Modifiers m) const {
  if (!printsPCKeys()) return ShortcutKeys::describe(c, m);
  std::string text;
  if (m.contains(control)) text = join(std::move(text), "Ctrl");
  if (m.contains(command)) text = join(std::move(text), superLabel());
  if (m.contains(option)) text = join(std::move(text), "Alt");
  if (m.contains(shift)) text = join(std::move(text), "Shift");
  if (c == code::rightCommand || c == code::leftCommand) return join(std::move(text), superLabel());
  if (c == zenkakuHankaku) return join(std::move(text), localized("半角/全角"));
  return join(std::move(text), ShortcutKeys::label(c));
}

std::string HostKeys::title(SystemAction action) const {
  if (isPC(os)) {
    const bool windows = os == HostOS::windows;
    switch (action) {
      case SystemAction::missionControl:
        return localized(windows ? "タスクビュー" : "アクティビティ");
      case SystemAction::spaceLeft:
        return localized(windows ? "左のデスクトップ" : "左のワークスペース");
      case SystemAction::spaceRight:
        return localized(windows ? "右のデスクトップ" : "右のワークスペース");
      default:
        break;
    }
  }
  return tavrin::title(action);
}

std::optional<MappedKey> HostKeys::keys(SystemAction action) const {
  if (!isPC(os)) return std::nullopt;
  const bool windows = os == HostOS::windows;
  switch (action) {
    case SystemAction::missionControl:
      return windows ? MappedKey{code::tab, command} : MappedKey{code::f1, option};
    case SystemAction::spaceLeft:
      return windows ? MappedKey{code::left, Modifiers{control, command}} : MappedKey{code::pageUp, command};
    case SystemAction::spaceRight:
      return windows ? MappedKey{code::right, Modifiers{control, command}} : MappedKey{code::pageDown, command};
    case SystemAction::back:
      return MappedKey{code::left, option};
    case SystemAction::forward:
      return MappedKey{code::right, option};
    case SystemAction::apps:
      return windows ? MappedKey{code::escape, control} : MappedKey{code::a, command};
    case SystemAction::showDesktop:
      return MappedKey{code::d, command};
    case SystemAction::lock:
      return std::nullopt;
  }
  return std::nullopt;
}

KeyDef HostKeys::adapt(const KeyDef& key, bool positional) const {
  if (!isPC(os)) return key;
  KeyDef adapted = key;
  adapted.down.reset();
  if (const auto* modifier = key.action.as<KeyAction::Modifier>()) {
    if (modifier->key == ModifierKey::shift) return key;
    const auto& table = style == PCKeyStyle::pc && positional ? placeOnPC() : meaningOnPC();
    const auto entry = table.find(modifier->code);
    if (entry == table.end()) return key;
    adapted.action = entry->second;
    if (style == PCKeyStyle::pc) {
      switch (entry->second.key) {
        case ModifierKey::control:
          adapted.label = ctrlLabel;
          break;
        case ModifierKey::option:
          adapted.label = altLabel;
          break;
        case ModifierKey::command:
          adapted.label = superLabel();
          break;
        case ModifierKey::shift:  // no table gives shift
          break;
      }
    }
    return adapted;
  }
  if (const auto* system = key.action.as<KeyAction::System>()) {
    if (key.label != tavrin::title(system->action)) return key;
    adapted.label = title(system->action);
    return adapted;
  }
  if (const auto* combo = key.action.as<KeyAction::Combo>()) {
    if (style != PCKeyStyle::pc || key.label != ShortcutKeys::describe(combo->code, combo->modifiers)) return key;
    const auto pc = translate(combo->code, combo->modifiers);
    adapted.label = describe(pc.code, pc.modifiers);
    return adapted;
  }
  return key;
}

Modifiers HostKeys::hardware(Modifiers modifiers) const {
  return isPC(os) && style == PCKeyStyle::macLike ? swapControlCommand(modifiers) : modifiers;
}

uint16_t HostKeys::hardware(uint16_t c) const {
  if (!isPC(os) || style != PCKeyStyle::macLike) return c;
  switch (c) {
    case code::rightCommand:
      return code::rightControl;
    case code::leftCommand:
      return code::leftControl;
    case code::leftControl:
      return code::leftCommand;
    case code::rightControl:
      return code::rightCommand;
    default:
      return c;
  }
}

std::string HostKeys::title(const ShortcutButton& button) const {
  if (!isPC(os)) return button.title;
  if (const auto* system = std::get_if<ShortcutButton::System>(&button.command)) {
    return button.title == tavrin::title(system->action) ? title(system->action) : button.title;
  }
  const auto& keys = std::get<ShortcutButton::Keys>(button.command);
  if (keys.code == code::space && keys.modifiers == command && button.title == "Spotlight") {
    return os == HostOS::windows ? localized("スタート") : title(SystemAction::missionControl);
  }
  return button.title;
}

std::optional<std::string> HostKeys::hint(const ShortcutButton& button) const {
  const auto* keys = std::get_if<ShortcutButton::Keys>(&button.command);
  if (!keys) return std::nullopt;
  if (!printsPCKeys()) return button.hint();
  const auto pc = translate(keys->code, keys->modifiers);
  auto text = describe(pc.code, pc.modifiers);
  if (text == title(button)) return std::nullopt;
  return text;
}

}  // namespace tavrin
