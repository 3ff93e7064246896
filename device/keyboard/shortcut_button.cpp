#include "device/keyboard/shortcut_button.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/localized.h"
#include "core/wire_elements.h"
#include "device/keyboard/shortcut_keys.h"

namespace tavrin {
namespace {

// A fresh identifier; should the system's generator fail, the buttons of
// this run still get distinct ones.
Uuid freshId(size_t index) {
  if (auto id = Uuid::random()) return *id;
  Uuid fallback;
  fallback.bytes.back() = static_cast<uint8_t>(index + 1);
  return fallback;
}

std::vector<ShortcutButton> buildDefaults() {
  using Keys = ShortcutButton::Keys;
  const Modifiers command = Modifiers::command;
  struct Entry {
    std::string title;
    ShortcutButton::Command command;
  };
  const std::array<Entry, ShortcutButton::maxCount> entries{{
      {localized("コピー"), Keys{8, command}},
      {localized("貼り付け"), Keys{9, command}},
      {localized("取り消し"), Keys{6, command}},
      {localized("やり直し"), Keys{6, Modifiers{Modifiers::command, Modifiers::shift}}},
      {localized("すべて選択"), Keys{0, command}},
      {localized("保存"), Keys{1, command}},
      {localized("検索"), Keys{3, command}},
      {"Spotlight", Keys{49, command}},
      {localized("アプリ切替"), Keys{48, command}},
      {localized("閉じる"), Keys{13, command}},
      {"esc", Keys{53, {}}},
      {"Mission Control", ShortcutButton::System{SystemAction::missionControl}},
      {"←", Keys{123, {}}},
      {"↓", Keys{125, {}}},
      {"↑", Keys{126, {}}},
      {"→", Keys{124, {}}},
  }};
  std::vector<ShortcutButton> buttons;
  buttons.reserve(entries.size());
  for (const auto& entry : entries) buttons.push_back({freshId(buttons.size()), entry.title, entry.command});
  return buttons;
}

}  // namespace

const std::vector<ShortcutButton>& ShortcutButton::defaults() {
  static const std::vector<ShortcutButton> buttons = buildDefaults();
  return buttons;
}

bool ShortcutButton::repeats() const {
  const auto* keys = std::get_if<Keys>(&command);
  return keys && keys->modifiers.empty() && ShortcutKeys::isRepeatable(keys->code);
}

std::optional<std::string> ShortcutButton::hint() const {
  const auto* keys = std::get_if<Keys>(&command);
  if (!keys) return std::nullopt;
  auto text = ShortcutKeys::describe(keys->code, keys->modifiers);
  if (text == title) return std::nullopt;
  return text;
}

std::vector<ShortcutButton> ShortcutButton::decodeList(const std::optional<Bytes>& data) {
  if (!data) return defaults();
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  auto read = wire::decodeElements<ShortcutButton>(text);
  if (!read || (read->elements.empty() && !read->whole())) return defaults();
  auto& buttons = read->elements;
  if (buttons.size() > maxCount) buttons.resize(maxCount);
  return std::move(buttons);
}

std::optional<Bytes> ShortcutButton::encodeList(const std::vector<ShortcutButton>& buttons) {
  const std::vector<ShortcutButton> kept(
      buttons.begin(), buttons.begin() + static_cast<std::ptrdiff_t>(std::min(buttons.size(), maxCount)));
  const auto text = wire::encode(kept);
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

}  // namespace tavrin
