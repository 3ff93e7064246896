#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "app/shelf_window/dropped_files.h"
#include "platform/tray_icon.h"

namespace qel::app {

// The tray icon as a drop target, where the icon is our own window: a drag
// with files or a picture that enters it tells the host (which opens the
// clipboard window for the drag), and a drop on it adds its files as a drop
// on the window does. Main queue.
struct StatusItemDrop {
  // Called with the files of a drop.
  std::function<void(std::vector<std::filesystem::path>)> onFiles;
  // Called when a drag with files or a picture enters the icon.
  std::function<void()> onArrive;
  // Receives content that is not yet a file; none: such content is taken
  // but yields nothing.
  PromisedFileLoader promised;

  // A drop's real files (folders too, which adding refuses in words) go on
  // and it is taken; without any, content that is not yet a file is
  // received and handed on when something came of it, and the drop is
  // taken; a drop of neither (only empty or unreadable files) is refused.
  bool perform(const std::vector<DroppedItem>& items) const;
  // The icon's handlers over copies of these callbacks.
  platform::TrayIcon::Drops handlers() const;
};

}  // namespace qel::app
