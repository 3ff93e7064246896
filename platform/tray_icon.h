#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/rect.h"
#include "platform/dragged_item.h"

namespace platform {

// A picture for the tray: straight (not premultiplied) RGBA, row after row,
// 4 bytes a pixel.
struct TrayPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  bool operator==(const TrayPicture&) const = default;
};

// The application's icon in the desktop's tray (the notification area).
// The icon is shown from the start; where no tray runs yet it appears once
// one does. Main thread.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // Whether a tray shows icons now.
  virtual bool available() const = 0;
  // The side, in pixels, a picture should have to fill the tray's slot.
  virtual int side() const = 0;
  // The picture and the text shown when the pointer rests on the icon
  // (plain text).
  virtual void setPicture(const TrayPicture& picture) = 0;
  virtual void setToolTip(const std::string& text) = 0;
  // What a screen reader says for the icon.
  virtual void setAccessibleDescription(const std::string& text) { (void)text; }
  // Where the icon is now, in pixels; nothing while it is not embedded.
  virtual std::optional<tavrin::Rect> geometry() const = 0;

  // Drags over the icon: `arrived` when one that carries files or a picture
  // enters it; `dropped` with what was dropped on it, answering whether it
  // was taken.
  struct Drops {
    std::function<void()> arrived;
    std::function<bool(std::vector<DraggedItem> items)> dropped;
  };
  // Takes such drags where the icon is a window of this process (a tray
  // that embeds it); false, and no drop offered, where the desktop draws
  // the icon itself or no tray shows it yet.
  virtual bool acceptDrops(Drops drops) {
    (void)drops;
    return false;
  }
};

}  // namespace platform
