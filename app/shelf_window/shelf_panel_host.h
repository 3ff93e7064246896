#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_window/shelf_panel_model.h"
#include "app/shelf_window/shelf_panel_window.h"
#include "core/queue.h"
#include "core/rect.h"
#include "core/shelf_item.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/event_poster.h"
#include "platform/workspace.h"

namespace qel::app {

// The running host's side of the clipboard window: makes the window's
// model and answers its requests, makes the window on its first showing and keeps its place and
// pin, opens it from the menu, a notice or the hot key, pastes a chosen row
// into the program that was in front, and follows a drag of files over
// the tray icon. Everything on the main queue; timers and callbacks hold
// it weakly.
class ShelfPanelHost : public std::enable_shared_from_this<ShelfPanelHost> {
 public:
  // The window's ideal and smallest size, and its gaps to the tray icon
  // and to the screen's edges.
  static constexpr tavrin::Size idealSize{360, 520};
  static constexpr tavrin::Size minimumSize{320, 380};
  static constexpr double iconGap = 6;
  static constexpr double edgeGap = 8;
  // The paste chord follows the activation by this much; a drag over the
  // icon is watched at this interval.
  static constexpr double pasteDelay = 0.15;
  static constexpr double dragWatchInterval = 0.15;
  // A window manager may take longer to bring the target to the front: the
  // chord waits for it, looking this often, at most this many times more;
  // a target that never comes gets no chord (ours would take it).
  static constexpr double pasteFrontRecheck = 0.05;
  static constexpr int pasteFrontChecks = 40;
  // The paste chord: the V key of the host's key vocabulary with Control.
  static constexpr uint16_t pasteKeyCode = 9;

  struct Services {
    tavrin::QueuePtr main;
    // The window's model is made from these by make(), its shell's answers
    // to paste, goBack, showMenu and filesAdded given by the host; the
    // others (clearUnpinned, showDetail, askWhereToSave) are the caller's.
    ShelfPanelModel::Services panel;
    // Pruned before each opening; none: not pruned.
    std::shared_ptr<api::ShelfAccess> shelf;
    // The front window, activation, full screen and the mouse button; none:
    // no paste target is ever known.
    std::shared_ptr<platform::Workspace> workspace;
    // Where the paste chord goes; none: nothing is pasted.
    std::shared_ptr<platform::EventPoster> poster;
    // The pin and the window's place (settings::shelfPanelPinned, which
    // the window follows, and settings::shelfPanelFrame); none: neither is
    // kept.
    std::shared_ptr<platform::Defaults> defaults;
    ShelfPanelWindowFactory makeWindow;
    // The view's actions over the model; empty: none.
    std::function<ShelfPanelActions(const std::shared_ptr<ShelfPanelModel>&)> actions;
    // The host's one-line status for the window's footer.
    std::function<std::string()> statusText;
    // Where the tray icon is now; empty or none: the window is centred.
    std::function<std::optional<tavrin::Rect>()> iconGeometry;
    // The desktop window's menu bar, given the window's number; empty: none.
    std::function<void(uint64_t window)> installMainMenu;
    // Opens the tray's menu.
    std::function<void()> showMenu;
    // Files added in the window, for the device's file notice.
    std::function<void(const std::vector<tavrin::ShelfItem>&)> filesArrived;
    std::function<void()> beep;
  };

  static std::shared_ptr<ShelfPanelHost> make(Services services);
  ~ShelfPanelHost();
  ShelfPanelHost(const ShelfPanelHost&) = delete;
  ShelfPanelHost& operator=(const ShelfPanelHost&) = delete;

  // Opens without paste mode and takes the focus (the menu, a notice, a
  // second launch); on the next turn of the main queue, so that a menu
  // closes first.
  void openPanel();
  // The hot key: opens in paste mode for the window in front at the press,
  // and without it when none is (ours is); pressed again while the window
  // has the focus in paste mode, hands the focus back instead.
  void openPanelAtPointer();
  // A row chosen in paste mode: onto the clipboard, then the focus back to
  // the target and the paste chord.
  void paste(const ShelfRow& row);
  // Leaves paste mode and gives the focus back to the target.
  void goBack();
  // Turns the pin over (the pin button, the menu): writes the setting, and
  // the window follows it.
  void togglePin();
  // The menu's pin item: the same, but only once the window exists.
  void togglePinFromMenu() {
    if (window_) togglePin();
  }
  // A drag of files arrived over the tray icon.
  void dragArrived();
  // The window's model.
  const std::shared_ptr<ShelfPanelModel>& model() const { return model_; }
  // The window, when it was made.
  ShelfPanelWindow* window() const { return window_.get(); }
  // Whether a drag over the icon is followed now.
  bool watchingDrag() const { return dragWatching_; }
  const std::optional<platform::Workspace::WindowId>& pasteTarget() const { return pasteTarget_; }

  // Where the window first goes: under the icon (above it when the icon is
  // in the area's lower half), `iconGap` away and `edgeGap` inside `area`;
  // centred in `area` without an icon; none without an area.
  static std::optional<tavrin::Rect> firstFrame(tavrin::Size size, std::optional<tavrin::Rect> icon,
                                                std::optional<tavrin::Rect> area);
  // The kept frame as text, and back; none for text that is no frame or
  // one smaller than the minimum.
  static std::string frameText(const tavrin::Rect& frame);
  static std::optional<tavrin::Rect> parseFrame(const std::string& text);
  // A kept frame fitted into `area`: no larger than it (but never below the
  // minimum), and moved inside it; none without an area.
  static std::optional<tavrin::Rect> fitFrame(const tavrin::Rect& frame, std::optional<tavrin::Rect> area);

 private:
  explicit ShelfPanelHost(Services services);
  void makeModel();
  ShelfPanelWindow& makeWindow();
  void applyPin(bool pinned);
  void showWindow(bool activate);
  // Prune, reload and the status line, before an opening.
  void refreshModel();
  void openNow();
  void windowClosed();
  void frameMoved(const tavrin::Rect& frame);
  void pressPaste();
  // The chord, once `target` is the window in front.
  void pasteInto(const std::optional<platform::Workspace::WindowId>& target, int checksLeft);
  void activateTarget(const std::optional<platform::Workspace::WindowId>& target);
  void dragTick(bool wasVisible, int64_t drops);

  Services services_;
  std::shared_ptr<ShelfPanelModel> model_;
  std::unique_ptr<ShelfPanelWindow> window_;
  std::shared_ptr<ShelfPanelModel::Listener> sideWatch_;
  settings::Following pinFollowing_;
  std::optional<platform::Workspace::WindowId> pasteTarget_;
  // Whether the last showing was over a full-screen window.
  bool overFullScreen_ = false;
  tavrin::TaskHandle dragWatch_;
  bool dragWatching_ = false;
};

}  // namespace qel::app
