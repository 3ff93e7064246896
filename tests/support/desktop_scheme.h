#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/xvfb_application.h"

namespace tavrin::test {

// The desktop's own light or dark colour scheme, written as its settings
// write it (kdeglobals): the colours of its window, views, buttons,
// selection and tooltips. With XDG_CURRENT_DESKTOP=KDE and XDG_CONFIG_HOME
// at the file's folder, Qt's desktop theme hands the palette over from it.
inline void writeDesktopScheme(const std::filesystem::path& file, bool dark) {
  struct Group {
    const char* name;
    const char* background;
    const char* foreground;
    const char* alternate;
  };
  const char* text = dark ? "252,252,252" : "35,38,41";
  const Group groups[] = {
      {"Window", dark ? "42,46,50" : "239,240,241", text, nullptr},
      {"View", dark ? "27,30,32" : "255,255,255", text, dark ? "35,38,41" : "247,247,247"},
      {"Button", dark ? "49,54,59" : "252,252,252", text, nullptr},
      {"Selection", "61,174,233", dark ? "252,252,252" : "255,255,255", nullptr},
      {"Tooltip", dark ? "49,54,59" : "247,247,247", text, nullptr},
  };
  std::ofstream out(file, std::ios::trunc);
  for (const auto& group : groups) {
    out << "[Colors:" << group.name << "]\nBackgroundNormal=" << group.background
        << "\nForegroundNormal=" << group.foreground << "\n";
    if (group.alternate) out << "BackgroundAlternate=" << group.alternate << "\n";
  }
}

// Tells the applications on `bus` that the scheme changed, as the desktop's
// settings portal does; 0 when the signal was sent.
inline int announceDesktopScheme(const SessionBus& bus, bool dark) {
  return runWithEnvironment(
      {"dbus-send", "--session", "--type=signal", "/org/freedesktop/portal/desktop",
       "org.freedesktop.portal.Settings.SettingChanged", "string:org.kde.kdeglobals.General", "string:ColorScheme",
       std::string("variant:string:") + (dark ? "BreezeDark" : "BreezeLight")},
      {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"PATH", std::getenv("PATH")}});
}

// A widget application on a private Xvfb whose palette Qt's desktop theme
// takes from the desktop's scheme (light at the start), on a private
// session bus that the desktop announces its changes on. Needs a process
// where no Qt application was made before; the application ends first,
// then the bus.
struct DesktopSchemeApplication {
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<TempHome> home;
  std::filesystem::path config;
  std::unique_ptr<XvfbApplication> x11;

  // Nothing when a part cannot be started; `error` then says why.
  static std::unique_ptr<DesktopSchemeApplication> start(int width, int height, std::string* error) {
    auto made = std::make_unique<DesktopSchemeApplication>();
    made->bus = SessionBus::start(error);
    if (!made->bus) return nullptr;
    made->home = std::make_unique<TempHome>();
    made->config = made->home->root() / "config";
    std::filesystem::create_directories(made->config);
    writeDesktopScheme(made->config / "kdeglobals", false);
    setenv("XDG_CONFIG_HOME", made->config.c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    setenv("KDE_SESSION_VERSION", "5", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", made->bus->address().c_str(), 1);
    made->x11 = XvfbApplication::start(width, height, error);
    if (!made->x11) return nullptr;
    return made;
  }
  ~DesktopSchemeApplication() { x11.reset(); }

  // The desktop turns to its dark or light scheme; false when the change
  // could not be announced.
  bool turn(bool dark) {
    writeDesktopScheme(config / "kdeglobals", dark);
    return announceDesktopScheme(*bus, dark) == 0;
  }
};

}  // namespace tavrin::test
