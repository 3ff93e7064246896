#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/links/item_copier.h"
#include "core/queue.h"
#include "platform/single_instance.h"

namespace qel::app {

// What other launches of the application ask of the running one: the
// desktop widget's copy links ("tavrin-link://copy?id=..."), each copied as
// the clipboard window would (a text or picture to the device too), and a
// reopen, which shows the clipboard window again once it was made. A link
// never brings the application forward: the widget took no focus, so there
// is none to give back.
//
// Main queue; the launches' lines come from the single-instance listener's
// thread and are carried there, holding the opener weakly.
class LinkOpener final : public std::enable_shared_from_this<LinkOpener> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<ItemCopier> copier;
    // The system's short warning; empty: silent.
    std::function<void()> beep;
    // Whether this run made the clipboard window, and what opens it (as the
    // menu's item does); empty: a reopen shows nothing.
    std::function<bool()> windowMade;
    std::function<void()> openWindow;
  };

  static std::shared_ptr<LinkOpener> make(Services services);

  // Hears later launches from now on (those that came before are handed
  // over at once). Once, at launch.
  void listen(platform::SingleInstance& instance);

  // The links in the order given. One that is not a well-formed copy link
  // is skipped without a sound; an item no longer on the shelf, or whose
  // content is gone, beeps once per link.
  void open(const std::vector<std::string>& links);
  // Shows the clipboard window when it was made before in this run.
  void reopen();
  // One later launch's lines: SingleInstance::reopenLine reopens, a link is
  // opened; anything else is refused and logged.
  void launched(const std::vector<std::string>& lines);

 private:
  explicit LinkOpener(Services services) : services_(std::move(services)) {}
  void beep() const;

  Services services_;
};

}  // namespace qel::app
