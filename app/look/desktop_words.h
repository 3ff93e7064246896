#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qel::app {

// The words for this desktop's own things, in one place: every text a user
// sees that names the computer, the file manager, the panel, the desktop's
// settings or a key takes them from here, so a window never speaks of
// another system's parts. Stored keys, wire values and log lines are not
// texts a user sees and keep their own words.
struct DesktopWords {
  // The computer the host runs on, and the others it shares with.
  static constexpr char computer[] = "パソコン";
  static constexpr char thisComputer[] = "このパソコン";
  static constexpr char otherComputers[] = "ほかのパソコン";
  // The file manager's "show the file in its folder".
  static constexpr char showInFolder[] = "フォルダーで表示";
  // The desktop's panel, where the tray's icons sit.
  static constexpr char panel[] = "パネル";
  // The user's downloads folder, as the settings and every window name it.
  static constexpr char downloads[] = "ダウンロード";
  // The desktop's settings application.
  static constexpr char settings[] = "デスクトップの設定";
  // The device-side application that opens connection links.
  static constexpr char linkApp[] = "Tavrin";

  // Modifier keys as this desktop writes them, joined with "+" before the
  // key ("Ctrl+Alt+V").
  static constexpr char ctrl[] = "Ctrl";
  static constexpr char alt[] = "Alt";
  static constexpr char shift[] = "Shift";
  static constexpr char super[] = "Super";
  static constexpr char keyJoin[] = "+";
};

// A text joined from pieces at compile time; reads as a string_view.
template <size_t Size>
struct JoinedText {
  std::array<char, Size + 1> characters{};
  constexpr std::string_view view() const { return {characters.data(), Size}; }
  constexpr operator std::string_view() const { return view(); }
  constexpr const char* c_str() const { return characters.data(); }
  operator std::string() const { return std::string(view()); }
};

// joined(DesktopWords::thisComputer, "にコピー") is "このパソコンにコピー".
template <size_t... N>
constexpr auto joined(const char (&... pieces)[N]) {
  JoinedText<((N - 1) + ...)> text;
  size_t at = 0;
  const auto append = [&](const char* piece, size_t length) {
    for (size_t i = 0; i < length; ++i) text.characters[at++] = piece[i];
  };
  (append(pieces, N - 1), ...);
  return text;
}

}  // namespace qel::app
