#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fit_state.h"
#include "hostkit/api/host_events.h"

namespace qel::app {

// What keeps this machine from being reachable, most basic first: the
// check reports the first that holds. `listen`: the host cannot listen on
// an address it wants to (another program holds the port).
enum class TrayProblem { listen, tailscale, screen, input };

// The problem as the user reads it; a listen problem without its address.
std::string_view problemText(TrayProblem problem);

// What the tray shows is drawn from these alone. Main queue.
struct TrayFields {
  ServerStatus status;
  std::optional<TrayProblem> problem;
  bool curtainUp = false;
  // Sound is being sent to the device.
  bool soundOn = false;
  // The device paused its sound: it plays here again.
  bool soundPaused = false;
  // Captured sound is audible.
  bool playing = false;
  // The capture keeps this machine's own output silent while sending.
  bool macMuted = false;
  bool updateFound = false;
  tavrin::FitState fit;
  std::string fitDevice;
  std::optional<std::string> tailscaleAddress;
  // The addresses the host cannot listen on now ("127.0.0.1", "::1"), in
  // the kit's order; empty while it listens wherever it wants to. The port
  // they are named with.
  std::vector<std::string> cannotListenOn;
  uint16_t port = 0;
  bool operator==(const TrayFields&) const = default;
};

// The icon: its badge, its tooltip and whether it is drawn dimmed (waiting:
// the quiet plate; neither dimmed nor badged is connected).
struct TrayIconLook {
  enum class Badge { none, update, error };
  Badge badge = Badge::none;
  std::string toolTip;
  bool dimmed = false;
  bool operator==(const TrayIconLook&) const = default;
};

// The menu's first line: a title, up to two details and a symbol.
struct StatusLine {
  std::string title;
  std::vector<std::string> details;
  std::string symbol;
  bool operator==(const StatusLine&) const = default;
};

// A line of the menu that may be hidden.
struct ShownLine {
  bool shown = false;
  std::string title;
  bool operator==(const ShownLine&) const = default;
};

// The sound line and its two actions.
struct SoundLines {
  ShownLine line;
  bool returnShown = false;
  bool resumeShown = false;
  bool operator==(const SoundLines&) const = default;
};

// Everything the tray shows, as pure functions of its fields.
struct StatusPresenter {
  static constexpr std::string_view symbolWaiting = "circle";
  static constexpr std::string_view symbolConnected = "circle.fill";
  static constexpr std::string_view symbolProblem = "exclamationmark.triangle.fill";

  static TrayIconLook icon(const TrayFields& fields);
  // What a screen reader says for the icon: "Tavrin" and the tooltip in
  // fullwidth parentheses.
  static std::string accessibleDescription(const TrayIconLook& look) { return "Tavrin（" + look.toolTip + "）"; }
  static StatusLine statusLine(const TrayFields& fields);
  // The fix item; `tailscaleAppFound`: whether the Tailscale application
  // to open is installed.
  static ShownLine fixItem(const TrayFields& fields, bool tailscaleAppFound);
  static SoundLines sound(const TrayFields& fields);
  // The fit line; its revert item shows with it.
  static ShownLine fitLine(const TrayFields& fields);
  // Whether the device cannot reach the host for want of listening: the
  // address it reaches (the Tailscale one) is not listened on, or, without
  // one, no address is. Another address alone (127.0.0.1 taken by another
  // program) keeps no device away and is told beside the address.
  static bool deviceShutOut(const TrayFields& fields);
  // A device can be paired while it can reach the host.
  static bool connectEnabled(const TrayFields& fields) {
    return fields.tailscaleAddress.has_value() && !deviceShutOut(fields);
  }
  // An address with the port, as the user reads it ("[::1]:5290").
  static std::string place(const std::string& host, uint16_t port);
  // The problem's text, a listen problem's with its address.
  static std::string problemLine(const TrayFields& fields);
  static std::string updateTitle(const TrayFields& fields);
  // The one-line status the clipboard window shows; may be empty.
  static std::string statusText(const TrayFields& fields);
};

}  // namespace qel::app
