#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/alert/modeless_alert.h"
#include "app/connect/connect_window.h"
#include "core/queue.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/pairing.h"
#include "hostkit/api/shelf_access.h"

namespace qel::app {

// Pairing a new device: the window with the code of the connection link
// and its copy button, and making a new token, which sends every device
// away. The code holds the plain link with the current address and token;
// the copy the link named after this machine. The token never goes to a
// log. Main queue only; the closures it gives out hold it weakly.
class ConnectController : public std::enable_shared_from_this<ConnectController> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<api::Pairing> pairing;
    std::shared_ptr<api::HostStatus> status;
    std::shared_ptr<api::ShelfAccess> shelf;
    // Where the new-token question is asked; none: it is never asked.
    std::shared_ptr<ModelessAlerts> alerts;
    ConnectWindowFactory makeWindow;
    // Keeps a window of ours out of the screen capture; `done` once the
    // capture leaves it out. Empty: `done` at once.
    std::function<void(uint32_t window, std::function<void()> done)> hideFromCapture;
    // Puts a text on the clipboard marked concealed and transient, cleared
    // after 120 s unless something else was copied; false without a
    // clipboard.
    std::function<bool(const std::string& text)> copyConcealed;
  };

  // How long the shelf keeps a copied link, in memory only.
  static constexpr double copiedLinkSeconds = 120;
  static constexpr const char* regenerateID = "regenerate";
  // The question asked before the pairing token is made anew.
  static AlertContent regenerateQuestion();

  static std::shared_ptr<ConnectController> make(Services services) {
    return std::shared_ptr<ConnectController>(new ConnectController(std::move(services)));
  }

  // Shows the window with the current code; nothing without a Tailscale
  // address or a code. Made once, centred the first time.
  void showQR();
  // The window's copy action.
  void copyLink();
  // Asks (over the window numbered `over`, 0: none), then makes a new token
  // and disconnects every device.
  void regenerate(uint64_t over = 0);

  // The window, once made.
  ConnectWindow* window() const { return window_.get(); }

 private:
  explicit ConnectController(Services services) : services_(std::move(services)) {}
  // The content for the current address and token; false when there is none.
  bool fill(ConnectWindow& window, const std::string& address);

  Services services_;
  std::unique_ptr<ConnectWindow> window_;
};

}  // namespace qel::app
