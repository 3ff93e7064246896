#include "app/shelf_window/shelf_detail_windows.h"

#include <algorithm>
#include <set>

#include "core/localized.h"

namespace qel::app {

std::shared_ptr<ShelfDetailWindows> ShelfDetailWindows::make(Services services) {
  return std::shared_ptr<ShelfDetailWindows>(new ShelfDetailWindows(std::move(services)));
}

void ShelfDetailWindows::show(const tavrin::ShelfItem& item) {
  if (const auto open = windows_.find(item.id); open != windows_.end()) {
    open->second->present();
    return;
  }
  if (!services_.makeWindow) return;
  ShelfDetail::Services detail{
      services_.rows, services_.panel ? services_.panel() : nullptr, item.id, services_.main, services_.worker, {},
      services_.beep};
  auto window = services_.makeWindow(std::move(detail),
                                     tavrin::localized(ShelfDetailWindow::titlePrefix) + ShelfRowTexts::title(item));
  if (!window) return;
  // Forgotten at once; destroyed on the next turn, as the window is still
  // inside its own close.
  window->closed = [weak = weak_from_this(), main = services_.main, id = item.id, shown = window.get()] {
    auto windows = weak.lock();
    if (!windows) return;
    const auto open = windows->windows_.find(id);
    if (open == windows->windows_.end() || open->second.get() != shown) return;
    std::shared_ptr<ShelfDetailWindow> closing = std::move(open->second);
    windows->windows_.erase(open);
    main->post([closing] {});
  };
  std::set<int> taken;
  for (const auto& [id, open] : windows_) taken.insert(open->cascade);
  while (taken.count(window->cascade)) ++window->cascade;
  auto& placed = windows_[item.id] = std::move(window);
  placed->present();
}

std::pair<int, int> ShelfDetailWindows::cascadePlace(int step, int width, int height, int screenX, int screenY,
                                                     int screenWidth, int screenHeight) {
  const int centreX = screenX + (screenWidth - width) / 2;
  const int centreY = screenY + (screenHeight - height) / 2;
  // The steps that fit between the centred place and the screen's lower
  // right edge; at least one, so a small screen still takes every step.
  const int room = std::min(screenX + screenWidth - width - centreX, screenY + screenHeight - height - centreY);
  const int steps = std::max(1, room / ShelfDetailWindow::cascadeStep + 1);
  const int offset = (std::max(step, 0) % steps) * ShelfDetailWindow::cascadeStep;
  return {centreX + offset, centreY + offset};
}

std::vector<std::string> ShelfDetailWindows::open() const {
  std::vector<std::string> ids;
  for (const auto& [id, window] : windows_) ids.push_back(id);
  return ids;
}

void ShelfDetailWindows::closeAll() { windows_.clear(); }

}  // namespace qel::app
