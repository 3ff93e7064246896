#pragma once

#include <mutex>
#include <vector>

#include "platform/display_services.h"

namespace platform::fake {

// A scripted display arrangement. Tests add, remove and rearrange displays,
// choose the main one and make the online list unreadable.
class DisplayServices final : public platform::DisplayServices {
 public:
  struct Display {
    DisplayID id = 0;
    tavrin::Rect bounds;
    bool builtIn = false;
    DisplayID mirrors = 0;  // the display this one mirrors, 0 for none
  };

  // Adds a display at the end of the online order (or replaces the one with
  // the same id in place). The first display added becomes main.
  void add(Display display);
  void remove(DisplayID id);
  void setMain(DisplayID id);
  void setMirrors(DisplayID id, DisplayID source);
  // While set, the online list cannot be read.
  void setListFails(bool fails);

  std::optional<std::vector<DisplayID>> onlineDisplays() override;
  DisplayID mainDisplay() override;
  tavrin::Rect bounds(DisplayID id) override;
  DisplayID mirrorSource(DisplayID id) override;
  bool isBuiltIn(DisplayID id) override;

 private:
  const Display* find(DisplayID id) const;

  std::mutex mutex_;
  std::vector<Display> displays_;
  DisplayID main_ = 0;
  bool listFails_ = false;
};

}  // namespace platform::fake
