#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/guide/first_run_guide_model.h"
#include "app/guide/guide_controls.h"
#include "app/look/desktop_words.h"

namespace qel::app {

// What each page of the guide shows and offers, for every step and state:
// the texts, the badge, the buttons with their actions and the one on the
// Return key, the picture and the progress dots. Pure.
struct GuidePages {
  using Step = FirstRunGuidePolicy::Step;
  using State = FirstRunGuideModel::State;

  enum class Action { next, back, getTailscale, askScreen, relaunch, askInput, close };
  struct Button {
    std::string_view title;
    GuideButtonStyle::Kind kind;
    Action action;
    // Pressed by the Return key; exactly one per page.
    bool isDefault;
    bool operator==(const Button&) const = default;
  };
  struct Badge {
    bool ok;
    std::string_view text;
    bool operator==(const Badge&) const = default;
  };
  enum class Picture { wavingMark, tailscaleTile, privacyRow, qr, qrPlaceholder, menuBar };
  struct Dots {
    // One dot fewer than pages: the last two pages share the last dot.
    int count = 0;
    int current = 0;
    // What a screen reader reads: "手順 current+1 / count".
    std::string label;
    bool operator==(const Dots&) const = default;
  };
  struct Page {
    Step step = Step::hello;
    std::string_view title;
    std::string_view text;
    std::optional<Badge> badge;
    // Left to right, the back button first where it shows.
    std::vector<Button> buttons;
    Picture picture = Picture::wavingMark;
    // The privacy-row sample's second line, where the desktop's settings
    // grant it (privacyRow only; empty where nothing needs granting), and
    // its switch.
    std::string_view pane;
    bool paneOn = false;
    // The login row shows (the last page).
    bool loginRow = false;
    Dots dots;
    bool operator==(const Page&) const = default;
  };

  static constexpr const char* dotsLabel = "手順 %lld / %lld";
  static constexpr std::string_view backTitle = "戻る";
  static constexpr std::string_view qrPlaceholderText = "Tailscale に\nつながると、\nここに QR が出ます";
  static constexpr auto readyCaption = joined(DesktopWords::panel, "の手の印が Tavrin Veru です");
  static constexpr std::string_view loginTitle = "ログイン時に開く";
  static constexpr auto loginNote = joined(DesktopWords::computer, "を起動したら、自動で待ち受けます");
  static constexpr std::string_view rowName = "Tavrin Veru";
  static constexpr auto screenPane = joined(DesktopWords::settings, " ＞ 画面収録");
  static constexpr auto inputPane = joined(DesktopWords::settings, " ＞ アクセシビリティ");
  static constexpr std::string_view menuBarClock = "13:42";
  static constexpr auto menuBarLabel = joined(DesktopWords::panel, "の右端。手の印が Tavrin Veru です");

  // The page of the model's current step; `hasQR`: the model holds a code.
  static Page page(const std::vector<Step>& steps, size_t index, const State& state, bool hasQR);
  static Page page(const FirstRunGuideModel& model) {
    return page(model.steps(), model.index(), model.state(), model.qr().has_value());
  }
  static Dots dots(size_t steps, size_t index);
  // Runs a button's action on the model.
  static void run(Action action, FirstRunGuideModel& model);
};

// The page's measures, in points (one pixel at the guide's scale).
struct GuidePageMeasures {
  static constexpr double width = 520;
  static constexpr double height = 540;
  static constexpr double sidePadding = 31.2;
  static constexpr double titleSize = 20;
  static constexpr double titleAbove = 10.4;
  static constexpr double titleBelow = 8.32;
  static constexpr double textSize = 13;
  static constexpr double textLineSpacing = 5;
  static constexpr double textWidth = 332.8;
  static constexpr double badgeAbove = 12.48;
  static constexpr double buttonSpacing = 10.4;
  static constexpr double dotsAbove = 10.4;
  static constexpr double controlsBelow = 20.64;
  static constexpr double dotSide = 7.28;
  static constexpr double dotSpacing = 6.24;
  // The waving mark on the hello page.
  static constexpr double markSide = 124.8;
  static constexpr double markAbove = 10.4;
  // The tile and the privacy row.
  static constexpr double pictureAbove = 6.24;
  static constexpr double pictureBelow = 12.48;
  // The QR card and its placeholder.
  static constexpr double qrSide = 119.2;
  static constexpr double qrQuiet = 8;
  static constexpr double qrRadius = 6.24;
  static constexpr double qrCard = qrSide + 2 * qrQuiet;
  static constexpr double qrAbove = 4.16;
  static constexpr double qrBelow = 10.4;
  static constexpr double placeholderSize = 11;
  static constexpr double placeholderPadding = 12;
  // The cards: the privacy row and the login row.
  static constexpr double cardWidth = 291.2;
  static constexpr double cardRadius = 8.32;
  static constexpr double cardPaddingY = 8.32;
  static constexpr double cardPaddingX = 12.48;
  static constexpr double cardSpacing = 10.4;
  static constexpr double rowMinHeight = 67.6;
  static constexpr double loginMinHeight = 47.84;
  static constexpr double loginAbove = 6.24;
  static constexpr double loginBelow = 12.48;
  static constexpr double loginTopPadding = 12.48;
  static constexpr double rowMark = 31.2;
  static constexpr double rowMarkRadius = 7.28;
  static constexpr double cardShadowOpacity = 0.08;
  static constexpr double cardShadowRadius = 1.5;
  static constexpr double cardShadowY = 1;
  // The menu-bar sample, with its unit u = 10.4.
  static constexpr double u = 10.4;
  static constexpr double menuBarWidth = 249.6;
  static constexpr double menuBarHeight = 35.36;
  static constexpr double menuBarSpacing = 12.48;
  static constexpr double menuBarPaddingX = 12.48;
  static constexpr double menuMarkHeight = 2.1 * u;
  static constexpr double pointerWidth = 1.2 * u;
  static constexpr double pointerHeight = 0.6 * u;
  static constexpr double pointerDrop = 0.65 * u + 0.6 * u + 0.315 * u - 0.3 * u;
  static constexpr double otherItemWidth = 1.6 * u;
  static constexpr double otherItemHeight = 1.2 * u;
  static constexpr double otherItemOpacity = 0.85;
  static constexpr double clockSize = 11.4;
  static constexpr double menuBarAbove = 4.16;
  static constexpr double menuBarBelow = 11.36;
  static constexpr double captionSize = 11;
  static constexpr double captionAbove = 6.24;
  static constexpr double captionBelow = 10.4;
};

}  // namespace qel::app
