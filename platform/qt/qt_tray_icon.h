#pragma once

#include <memory>

#include "platform/tray_icon.h"

class QMenu;
class QSystemTrayIcon;

namespace platform::qt {

// The tray icon over Qt's system tray icon (an XEmbed or D-Bus tray). It is
// shown at once; where no tray runs yet it says so in the log once, and Qt
// shows it when one appears. GUI thread.
class QtTrayIcon final : public platform::TrayIcon {
 public:
  QtTrayIcon();
  ~QtTrayIcon() override;

  bool available() const override;
  int side() const override;
  void setPicture(const TrayPicture& picture) override;
  void setToolTip(const std::string& text) override;
  void setAccessibleDescription(const std::string& text) override;
  std::optional<tavrin::Rect> geometry() const override;
  // Finds the icon's own window among the application's top-level widgets
  // (there is one where a tray embeds it) and takes drags there, also on
  // any such window made later (a tray that starts after the host).
  bool acceptDrops(Drops drops) override;

  // The menu shown at a click on the icon, the primary click as the
  // secondary; the caller keeps it.
  void setMenu(QMenu* menu);
  // Opens that menu at the pointer (a button of ours that stands for the
  // icon was pressed).
  void popUpMenu();
  QSystemTrayIcon& icon() { return *icon_; }

 private:
  class DropFilter;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<DropFilter> dropFilter_;
  QString accessible_;
  // Gives the icon's window (where a tray embeds one) the description.
  void describeIconWindows() const;
  QMenu* menu_ = nullptr;
};

}  // namespace platform::qt
