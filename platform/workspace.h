#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// What the desktop tells about its windows as a whole: which application is
// in front, and whether the windows can be moved aside to show the desktop.
// Every member may be called from any thread and never waits for the main
// thread.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // The name of the application whose window is in front (its window class);
  // none when no window is in front or its name cannot be read.
  virtual std::optional<std::string> frontApplication() = 0;
  // Whether the desktop can be shown and hidden again.
  virtual bool canShowDesktop() = 0;
  // Shows the desktop, or brings the windows back when it is shown; false
  // when the request could not be sent.
  virtual bool toggleShowDesktop() = 0;
  // What the desktop's opener said of a location.
  enum class Opened {
    taken,          // a program took it (or still runs with it)
    noProgram,      // the opener found no program for it
    browserFailed,  // the browser the session names was started and failed
    failed,         // the opener could not be started, or failed
  };
  // Opens a location (a folder's "file://" address, a web address) with the
  // desktop's program for it, as the opener decides (a browser named by the
  // session's settings counts as much as the desktop's default). Waits a
  // few seconds at most for the opener's answer, never for the program it
  // hands the location to: call it off the main queue.
  virtual Opened open(const std::string& url) = 0;
  // Ends every wait for the opener or the file manager now, and answers
  // every later open and reveal at once as failed: a process on its way out
  // waits for no desktop program (those started are left to run). Called
  // as the host stops, before its workers are joined.
  virtual void stop() {}
  // Shows a file selected in a file manager's window, or else opens its
  // folder; false when neither could be asked. May wait a few seconds for
  // the file manager: call it off the main queue.
  virtual bool reveal(const std::filesystem::path& file) = 0;

  // Names and types of files, as a file manager shows them.

  // The name a file manager shows for a folder: here its name on disk ("/"
  // for the root). Any thread.
  virtual std::string displayName(const std::filesystem::path& folder) = 0;
  // The MIME type of files with this name extension (without the dot, any
  // case); unknownType when the extension is empty or names no known type.
  // May read files: call it off the main queue, or once per extension.
  virtual std::string mimeType(const std::string& extension) = 0;
  static constexpr const char* unknownType = "application/octet-stream";

  // A path's last name, "/" for the root; trailing separators are ignored.
  static std::string nameOnDisk(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal.has_filename() ? normal.filename().string() : normal.string();
  }

  // Which program opens links: the desktop entry of the program the desktop
  // would start for `url`'s scheme; nothing when there is none or it is this
  // application itself (ownDesktopEntry). May wait for a helper program up
  // to a few seconds: call it off the main queue.
  static constexpr const char* ownDesktopEntry = "jp.fenwit.corvane.host.desktop";
  virtual std::optional<std::string> linkApplication(const std::string& url) = 0;

  // Windows of other applications, to hand the focus to them and back. A
  // desktop without a window manager's help answers none and false.
  using WindowId = uint64_t;
  // The window in front; none when there is none or it is this process's own.
  virtual std::optional<WindowId> frontWindow() { return std::nullopt; }
  // Asks for the window to be raised and given the focus; false when it could
  // not be asked (the window is gone).
  virtual bool activate(WindowId) { return false; }
  // Whether the window still exists.
  virtual bool exists(WindowId) { return false; }
  // Whether the window fills its screen as a full-screen window.
  virtual bool fullScreen(WindowId) { return false; }
  // Whether the primary (left) mouse button is pressed now.
  virtual bool leftButtonDown() { return false; }
};

}  // namespace platform
