#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/alert/modeless_alert.h"
#include "app/links/desktop_opener.h"
#include "core/queue.h"
#include "platform/workspace.h"

namespace qel::app {

// Opens a web address with the desktop's program for it, and tells the
// user when the desktop cannot: its opener says no program takes the
// address, or could not be started or ended with a failure. The opener is
// whatever the session uses (a browser named only by $BROWSER counts), so
// nothing is asked of the desktop before it runs. It is waited for on a
// queue of its own through a DesktopOpener (a second click on the same
// address while it runs joins the first); the alert is shown on the main
// queue.
class DesktopLink final : public std::enable_shared_from_this<DesktopLink> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    // Where the opener is waited for (the run's opener queue).
    tavrin::QueuePtr queue;
    std::shared_ptr<platform::Workspace> workspace;
    // Where the user is told; none: only the log hears it.
    std::shared_ptr<ModelessAlerts> alerts;
  };

  static constexpr const char* failedTitle = "リンクを開けませんでした";

  static std::shared_ptr<DesktopLink> make(Services services);

  // Opens `url`; `done` (main queue, may be empty) with whether the desktop
  // took it. An alert opens over the window numbered `over` (0: none).
  void open(const std::string& url, std::function<void(bool opened)> done = {}, uint64_t over = 0);

  // The explanation the user reads: no program for the address, the
  // browser the session names failed with it, or the opener could not be
  // started or said that nothing took it.
  static std::string noProgramText(const std::string& url);
  static std::string browserFailedText(const std::string& url);
  static std::string notTakenText(const std::string& url);

 private:
  explicit DesktopLink(Services services);
  void tell(const std::string& informative, uint64_t over);

  Services services_;
  std::shared_ptr<DesktopOpener> opener_;
};

}  // namespace qel::app
