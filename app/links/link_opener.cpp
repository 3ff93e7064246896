#include "app/links/link_opener.h"

#include "core/log.h"
#include "core/queue_check.h"
#include "core/url.h"
#include "core/widget_snapshot.h"

namespace qel::app {

using tavrin::Log;

std::shared_ptr<LinkOpener> LinkOpener::make(Services services) {
  return std::shared_ptr<LinkOpener>(new LinkOpener(std::move(services)));
}

void LinkOpener::listen(platform::SingleInstance& instance) {
  instance.setOnLaunch([weak = weak_from_this(), main = services_.main](std::vector<std::string> lines) {
    main->post([weak, lines = std::move(lines)] {
      if (auto self = weak.lock()) self->launched(lines);
    });
  });
}

void LinkOpener::open(const std::vector<std::string>& links) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  for (const auto& link : links) {
    const auto id = tavrin::WidgetSnapshot::copyID(link);
    if (!id) continue;
    if (services_.copier->copy(*id, true) != ItemCopier::Outcome::copied) beep();
  }
}

void LinkOpener::reopen() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (services_.windowMade && services_.windowMade() && services_.openWindow) services_.openWindow();
}

void LinkOpener::launched(const std::vector<std::string>& lines) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  std::vector<std::string> links;
  bool reopening = false;
  for (const auto& line : lines) {
    if (line == platform::SingleInstance::reopenLine) {
      reopening = true;
    } else if (tavrin::URL::parse(line)) {
      links.push_back(line);
    } else {
      // Outside input: its length only, not its bytes.
      Log::info("links: a launch's line of " + std::to_string(line.size()) + " bytes is no link; refused");
    }
  }
  if (reopening) Log::info("links: reopen asked by another launch");
  if (!links.empty()) open(links);
  if (reopening) reopen();
}

void LinkOpener::beep() const {
  if (services_.beep) services_.beep();
}

}  // namespace qel::app
