#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/input_vocabulary.h"
#include "core/modifiers.h"
#include "core/text.h"
#include "core/uuid.h"
#include "core/wire_coding.h"

namespace tavrin {

// What a shortcut button sends: one struct per case.
namespace shortcut_commands {

// A key code with modifier bits.
struct Keys {
  static constexpr std::string_view wireName = "keys";
  uint16_t code = 0;
  Modifiers modifiers;
  bool operator==(const Keys&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("code", self.code);
    v("modifiers", self.modifiers);
  }
};

struct System {
  static constexpr std::string_view wireName = "system";
  SystemAction action = SystemAction::missionControl;
  bool operator==(const System&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.action);
  }
};

}  // namespace shortcut_commands

// One button of the shortcuts panel: a tap sends one key combination or one
// system action to the host. Lists of buttons are stored by the device as
// JSON: [{"id": "<UUID>", "title": "...", "command": {"keys": {"code": 8,
// "modifiers": 8}}}, {"id": ..., "command": {"system": {"_0": "lock"}}}].
struct ShortcutButton {
  using Keys = shortcut_commands::Keys;
  using System = shortcut_commands::System;
  using Command = std::variant<Keys, System>;

  // No list holds more buttons; decoding and encoding keep the first ones.
  static constexpr size_t maxCount = 16;

  Uuid id;
  std::string title;
  Command command;

  // The built-in list of 16 buttons. Built once on first use (from any
  // thread), each with an identifier fresh for this run.
  static const std::vector<ShortcutButton>& defaults();

  // Repeats while held: a key with no modifier bits among the repeatable keys.
  bool repeats() const;

  // The key combination as text for a keys command, unless the title already
  // says it; nothing for a system action.
  std::optional<std::string> hint() const;

  // A stored list, read button by button: a button that does not read is
  // left out alone. The defaults when nothing is stored or nothing stored
  // reads (not a JSON list, or no button in it readable); an empty list
  // stays empty; the first `maxCount` buttons that read are kept.
  static std::vector<ShortcutButton> decodeList(const std::optional<Bytes>& data);
  // The first `maxCount` buttons in the stored form; nothing when a title is
  // not UTF-8.
  static std::optional<Bytes> encodeList(const std::vector<ShortcutButton>& buttons);

  bool operator==(const ShortcutButton&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("title", self.title);
    v("command", self.command);
  }
};

}  // namespace tavrin
