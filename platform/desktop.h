#pragma once

#include <functional>
#include <memory>

#include "platform/clipboard_reader.h"
#include "platform/cover_windows.h"
#include "platform/file_dialog.h"
#include "platform/global_hot_key.h"
#include "platform/input_blocker.h"
#include "platform/key_monitor.h"
#include "platform/link_handler.h"
#include "platform/lock_state.h"
#include "platform/login_item.h"
#include "platform/notifier.h"
#include "platform/pasteboard.h"
#include "platform/power_assertions.h"
#include "platform/privacy_panes.h"
#include "platform/screen_changes.h"
#include "platform/single_instance.h"
#include "platform/tray_icon.h"

namespace platform {

// The services of a desktop session the host joins when it runs as the tray
// application: made once at start (over Qt and D-Bus, or stand-ins in
// tests) and handed on whole. The headless host has none of them: every
// member is empty, and whoever uses one does without it (no clipboard
// bridge, no curtain, no assertion held, no lock followed). Each lives on
// the main thread unless its own interface says otherwise.
//
// The window features add theirs here as they come (the notifier, the tray
// icon, the global hot key, the single-instance guard), each as one member
// that may be empty.
struct Desktop {
  // The desktop's clipboard; joined to the shelf and the device's clipboard.
  std::shared_ptr<Pasteboard> pasteboard;
  // Reads another program's copy off the main thread (a large picture may
  // take seconds to arrive); without one the pasteboard reads it.
  std::shared_ptr<ClipboardReader> clipboardReader;
  // The session's screen lock, followed for the device.
  std::shared_ptr<LockState> lockState;
  // Keeps the display on while a device is connected, and the machine
  // awake when the user asks for it.
  std::shared_ptr<PowerAssertions> power;
  // Installs the handler of the system's screen notifications (a display
  // added, removed or resized).
  std::function<void(std::function<void()> notified)> watchScreens;
  // The curtain's layers: the windows that cover the screens, the screens'
  // changes they follow, and what stops local input beneath them. Without
  // covers there is no curtain.
  std::shared_ptr<CoverWindows> covers;
  std::shared_ptr<ScreenChanges> screenChanges;
  std::shared_ptr<InputBlocker> inputBlocker;
  // The desktop's notifications, for arrivals on the shelf.
  std::shared_ptr<Notifier> notifier;
  // The system-wide key that opens the clipboard window.
  std::shared_ptr<GlobalHotKey> hotKey;
  // The application's icon in the tray, whose menu is the application's
  // whole face.
  std::shared_ptr<TrayIcon> tray;
  // Sounds the system's short warning (a refused click).
  std::function<void()> beep;
  // Sees this application's key presses before its windows, for recording
  // a new hot key.
  std::shared_ptr<KeyMonitor> keyMonitor;
  // The desktop's settings pages for the permissions; none here.
  PrivacyPanes privacyPanes;
  // The dialogs that ask for a folder or where to save a file.
  std::shared_ptr<FileDialog> fileDialog;
  // Starting this application when the user logs in.
  std::shared_ptr<LoginItem> loginItem;
  // What later launches of the application hand this one (links, reopen).
  std::shared_ptr<SingleInstance> instance;
  // Makes the desktop route the widget's copy links to this program; any
  // thread but the main one.
  std::shared_ptr<LinkHandler> linkHandler;
};

}  // namespace platform
