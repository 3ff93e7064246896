#pragma once

#include <memory>

#include "core/data_home.h"
#include "platform/child_process.h"
#include "platform/linux/detached_spawn.h"
#include "platform/linux/ewmh.h"
#include "platform/linux/mime_globs.h"
#include "platform/workspace.h"

namespace platform::linux {

// The front application is the class of the active window (or, without a
// window manager, of the focused top-level window); the desktop is shown
// through the window manager's _NET_SHOWING_DESKTOP. Locations open with
// xdg-open, waited for a few seconds for its status, then left to run on its
// own; a file is shown through the session's
// file manager (org.freedesktop.FileManager1, asked with dbus-send). Any
// thread.
class EwmhWorkspace final : public platform::Workspace {
 public:
  // Seconds the desktop's handler lookup may take.
  static constexpr double linkQueryTimeout = 3.0;
  // Seconds the opener has to say it failed; still running then, it took
  // the location.
  static constexpr double openerWait = 4.0;
  // The opener's status when it found no way to open what it was given
  // (xdg-open's "a required tool could not be found"); 4 is "the action
  // failed". It says the same when every browser the session names
  // ($BROWSER) was started and failed.
  static constexpr int openerFoundNoProgram = 3;
  // Whether a $BROWSER value names a browser the opener starts: one entry
  // of its ":"-separated list that is not empty and not the opener itself
  // (which xdg-open drops).
  static bool namesBrowser(const char* browser);
  // `ewmh` may be null where only opening and revealing are wanted;
  // `opener` is the program that opens locations.
  EwmhWorkspace(std::shared_ptr<Ewmh> ewmh, std::shared_ptr<ChildProcess> children = nullptr,
                std::string opener = "xdg-open", double openerDeadline = openerWait)
      : ewmh_(std::move(ewmh)),
        children_(std::move(children)),
        opener_(std::move(opener)),
        openerDeadline_(openerDeadline) {}

  std::optional<std::string> frontApplication() override { return ewmh_ ? ewmh_->frontWindowClass() : std::nullopt; }
  bool canShowDesktop() override { return ewmh_ && ewmh_->supports("_NET_SHOWING_DESKTOP"); }
  // An unreadable state counts as not shown.
  bool toggleShowDesktop() override {
    if (!ewmh_) return false;
    const bool shown = ewmh_->rootCardinal("_NET_SHOWING_DESKTOP").value_or(0) != 0;
    return ewmh_->askRoot("_NET_SHOWING_DESKTOP", shown ? 0 : 1, 0);
  }
  // Failed when the opener could not be started or ended with a failure
  // within its deadline; no program when it ended saying it found none,
  // browser failed when it said so while $BROWSER names a browser.
  Opened open(const std::string& url) override;
  // Without a file manager on the bus, the file's folder is opened by the
  // program the desktop names for folders; false when it names none.
  bool reveal(const std::filesystem::path& file) override;
  // Ends the opener's waits (the file manager's call ends with the child
  // processes' own stop).
  void stop() override { openerWaits_.stop(); }
  std::string displayName(const std::filesystem::path& folder) override { return nameOnDisk(folder); }
  // From the shared MIME database of the process's XDG data folders.
  std::string mimeType(const std::string& extension) override { return mimeGlobs_.type(extension); }
  std::optional<WindowId> frontWindow() override { return ewmh_ ? ewmh_->frontWindow() : std::nullopt; }
  bool activate(WindowId window) override { return ewmh_ && ewmh_->activate(static_cast<unsigned long>(window)); }
  bool exists(WindowId window) override { return ewmh_ && ewmh_->exists(static_cast<unsigned long>(window)); }
  bool fullScreen(WindowId window) override { return ewmh_ && ewmh_->fullScreen(static_cast<unsigned long>(window)); }
  bool leftButtonDown() override { return ewmh_ && ewmh_->leftButtonDown(); }
  // Asks xdg-mime for the scheme's default handler.
  std::optional<std::string> linkApplication(const std::string& url) override;

  // The "file://" URI of an absolute path, every byte but the unreserved
  // ones and "/" escaped (so no "," reaches dbus-send's array syntax).
  static std::string fileUri(const std::filesystem::path& path);

 private:
  // The desktop entry xdg-mime names for a MIME type; none when there is
  // none or it is this application's own.
  std::optional<std::string> defaultApplication(const std::string& type);

  std::shared_ptr<Ewmh> ewmh_;
  std::shared_ptr<ChildProcess> children_;
  std::string opener_;
  double openerDeadline_;
  WatchStop openerWaits_;
  MimeGlobs mimeGlobs_{MimeGlobs::dataFolders(tavrin::processEnvironment())};
};

}  // namespace platform::linux
