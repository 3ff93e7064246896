#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shelf_window/shelf_detail.h"
#include "core/queue.h"
#include "core/shelf_item.h"

namespace qel::app {

// One item window on screen, as the item windows drive it. Main queue.
class ShelfDetailWindow {
 public:
  static constexpr int width = 480;
  static constexpr int height = 420;
  static constexpr const char* titlePrefix = "クリップボード：";
  // How far each step of the cascade moves a window right and down.
  static constexpr int cascadeStep = 28;

  virtual ~ShelfDetailWindow() = default;
  // Shows the window (the first time centred on the screen, then moved
  // `cascade` steps right and down, back to the centre where it would leave
  // the screen), raises it and makes it the active window.
  virtual void present() = 0;
  // Set by the item windows; called once when the user closes the window.
  std::function<void()> closed;
  // Its step in the cascade, set before its first present(): the lowest
  // that no other open window holds.
  int cascade = 0;
};

// Makes an item window (Qt in the application, a stand-in in tests) over a
// detail's services, with its title.
using ShelfDetailWindowFactory =
    std::function<std::unique_ptr<ShelfDetailWindow>(ShelfDetail::Services services, const std::string& title)>;

// The open item windows: at most one per item identifier. Asking for an
// item whose window is open brings that one to the front; a closed window
// is forgotten, and asking again makes a new one. Main queue.
class ShelfDetailWindows : public std::enable_shared_from_this<ShelfDetailWindows> {
 public:
  struct Services {
    // The shelf's rows, shared by every view of the shelf.
    std::shared_ptr<ShelfRows> rows;
    // The clipboard window's model, when there is one (see
    // ShelfDetail::Services::panel); empty: none.
    std::function<std::shared_ptr<ShelfPanelModel>()> panel;
    tavrin::QueuePtr main;
    // Where the windows read the contents.
    tavrin::QueuePtr worker;
    std::function<void()> beep;
    ShelfDetailWindowFactory makeWindow;
  };

  static std::shared_ptr<ShelfDetailWindows> make(Services services);

  // The model's showDetail: opens the item's window or brings it forward.
  void show(const tavrin::ShelfItem& item);
  // The identifiers of the open windows, in order.
  std::vector<std::string> open() const;
  // Where a window that took `step` goes: `step` cascade steps right and
  // down from the centred place, wrapped so that it stays inside `screen`
  // (x, y, width, height); its top left corner.
  static std::pair<int, int> cascadePlace(int step, int width, int height, int screenX, int screenY, int screenWidth,
                                          int screenHeight);
  // Closes every window (the application stops).
  void closeAll();

 private:
  explicit ShelfDetailWindows(Services services) : services_(std::move(services)) {}

  Services services_;
  std::map<std::string, std::unique_ptr<ShelfDetailWindow>> windows_;
};

}  // namespace qel::app
