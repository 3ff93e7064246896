#include "app/connect/connect_controller.h"

#include "app/connect/connect_code.h"
#include "core/queue_check.h"

namespace qel::app {

bool ConnectController::fill(ConnectWindow& window, const std::string& address) {
  const auto code = services_.pairing->shareString(address);
  if (!code || !ConnectCode::make(*code)) return false;
  return window.setContent(*code, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->copyLink();
  });
}

void ConnectController::showQR() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto address = services_.status->tailscaleAddress();
  if (!address || !services_.makeWindow) return;
  const bool made = window_ == nullptr;
  auto window = made ? services_.makeWindow() : std::move(window_);
  if (!window) return;
  const bool filled = fill(*window, *address);
  if (made && !filled) return;
  window_ = std::move(window);
  if (!filled) return;
  if (made) window_->centre();
  // Out of the capture before it is ever drawn: shown once the capture
  // leaves it out.
  auto present = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->window_) self->window_->present();
  };
  if (services_.hideFromCapture) {
    services_.hideFromCapture(window_->windowNumber(), std::move(present));
  } else {
    present();
  }
}

void ConnectController::copyLink() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto address = services_.status->tailscaleAddress();
  if (!address) return;
  const auto link = services_.pairing->connectionLink(*address);
  if (!link || !services_.copyConcealed) return;
  if (!services_.copyConcealed(*link)) return;
  // Kept in memory while the concealed copy lasts: never written to the
  // shelf's folder nor listed to another host.
  const auto name = services_.status->machineName();
  services_.shelf->putConnection(*link, name, name, api::ShelfAccess::thisMacKind, copiedLinkSeconds);
}

AlertContent ConnectController::regenerateQuestion() {
  AlertContent content;
  content.message = "合言葉を作り直しますか？";
  content.informative = "つないだ機器はすべて切れます。「新しい機器をつなぐ…」の QR コードで、つなぎ直してください。";
  // Every device is cut off: Return answers cancel.
  content.buttons = {{"作り直す", false, true}, {"やめる"}};
  return content;
}

void ConnectController::regenerate(uint64_t over) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  AlertContent content = regenerateQuestion();
  ModelessAlerts::Options options;
  options.id = regenerateID;
  options.escape = ModelessAlerts::firstButton + 1;
  options.over = over;
  if (!services_.alerts) return;
  services_.alerts->show(std::move(content), options, [weak = weak_from_this()](int response) {
    auto self = weak.lock();
    if (!self || response != ModelessAlerts::firstButton) return;
    self->services_.pairing->newToken();
    self->services_.pairing->disconnectAll();
    // An open window shows the new code at once.
    if (self->window_ && self->window_->visible())
      if (const auto address = self->services_.status->tailscaleAddress()) self->fill(*self->window_, *address);
  });
}

}  // namespace qel::app
