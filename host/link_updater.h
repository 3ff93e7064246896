#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/listeners.h"

namespace qel::app {

// Software updates. Debian's package manager updates this program, so the
// shipped build carries no feed address and no signing key: it cannot
// update, offers no update item and no automatic-update switch, and start()
// idles. Any future download-and-install path must verify the update's
// signature with that key before it runs anything it fetched.
class LinkUpdater {
 public:
  // What a build carries; both are needed to update.
  struct Feed {
    std::optional<std::string> address;
    std::optional<std::string> publicKey;
  };
  // The feed of this build: none.
  static Feed shipped() { return {}; }

  explicit LinkUpdater(Feed feed = shipped()) : feed_(std::move(feed)) {}

  // Whether both halves are there (their contents are not examined).
  bool canUpdate() const { return feed_.address.has_value() && feed_.publicKey.has_value(); }
  // The project's version.
  static std::string version();

  // Once, early at launch. Without a feed nothing runs.
  void start();
  bool started() const { return started_; }

  // Whether the latest check found a valid update; a listener (main
  // thread) hears of every change, and only of changes, while its handle is
  // kept.
  bool updateFound() const { return updateFound_; }
  [[nodiscard]] auto listen(std::function<void()> listener) { return changes_.listen(std::move(listener)); }
  // A check ended, finding an update or not. Main thread.
  void checkEnded(bool found);

  // The extra button of the "no update found" alert, by the reason the
  // check gave: 1 or 2 (this version is the newest, or newer) "Version
  // History" to the full release notes, else the release notes; 3 or 4
  // (this system is too old or too new) "Learn More…" to the information
  // link; nothing otherwise or without a link.
  struct Links {
    std::optional<std::string> fullReleaseNotes;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> information;
  };
  struct Button {
    std::string title;
    std::string link;
    bool operator==(const Button&) const = default;
  };
  static std::optional<Button> noUpdateButton(int reason, const Links& links);

  // The alert after an update was installed without a relaunch.
  static constexpr const char* installedTitle = "Update Installed";
  // "<name> is now updated to version <version>!", or without the version
  // when it cannot be read.
  static std::string installedText(const std::string& name, const std::optional<std::string>& version);
  // The alert of an updater error: its title and its one button.
  static constexpr const char* errorTitle = "Update Error!";
  static constexpr const char* errorButton = "Cancel Update";

 private:
  Feed feed_;
  bool started_ = false;
  bool updateFound_ = false;
  tavrin::Listeners<> changes_;
};

}  // namespace qel::app
