#include "host/link_updater.h"

namespace qel::app {

std::string LinkUpdater::version() { return TAVRIN_VERSION; }

void LinkUpdater::start() {
  if (!canUpdate()) return;
  started_ = true;
}

void LinkUpdater::checkEnded(bool found) {
  if (found == updateFound_) return;
  updateFound_ = found;
  changes_.tell();
}

std::optional<LinkUpdater::Button> LinkUpdater::noUpdateButton(int reason, const Links& links) {
  if (reason == 1 || reason == 2) {
    const auto& link = links.fullReleaseNotes ? links.fullReleaseNotes : links.releaseNotes;
    if (link) return Button{"Version History", *link};
  } else if ((reason == 3 || reason == 4) && links.information) {
    return Button{"Learn More…", *links.information};
  }
  return std::nullopt;
}

std::string LinkUpdater::installedText(const std::string& name, const std::optional<std::string>& version) {
  if (version) return name + " is now updated to version " + *version + "!";
  return name + " is now updated!";
}

}  // namespace qel::app
