#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hot_key/shelf_hot_key_choice.h"
#include "app/settings/link_setting.h"
#include "app/settings/link_settings_page.h"
#include "core/queue.h"
#include "hostkit/api/host_kit.h"
#include "platform/defaults.h"

namespace qel::app {

// The one object behind the settings window: a snapshot of every setting
// and of the facts the pages show, the open page and whether the hidden
// testing page is listed. `read` gathers the current values and `change`
// writes one change (whoever owns the model sets those and the other
// closures once; until then the window shows the placeholder state and
// every action does nothing). It follows the keys of the settings it
// shows, so a setting written anywhere (another window, another part of
// the host) is read again and redrawn.
//
// Views subscribe with listen() and redraw at every published change. Main
// queue only.
class LinkSettingsModel : public std::enable_shared_from_this<LinkSettingsModel> {
 public:
  // Another host that shares the clipboard list.
  struct PeerRow {
    std::string id;
    // As shown; it comes from the other host.
    std::string name;
    // Its shelf connection is up.
    bool live = false;
    bool operator==(const PeerRow&) const = default;
  };

  // Every setting and fact the pages show. A default-made State is the
  // placeholder one.
  struct State {
    bool login = false;
    bool awake = false;
    bool mute = true;
    LockAfter lockAfter = LockAfter::automatic;
    bool shelfKeepsNothing = false;
    // None: the Downloads folder.
    std::optional<std::filesystem::path> saveFolder;
    bool asksEachTime = false;
    bool notify = true;
    bool autoUpdate = true;
    ShelfHotKeyChoice hotKey = ShelfHotKeyChoice::defaultChoice();
    // The last registration of the hot key was refused.
    bool hotKeyTaken = false;
    bool screenAllowed = false;
    bool inputAllowed = false;
    bool local = false;
    std::vector<PeerRow> peers;
    bool curtainAllowed = true;
    bool wakeAllowed = true;
    bool operator==(const State&) const = default;
  };

  // A control's two-way tie to one field of the state.
  template <class T>
  struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
  };

  using Listener = std::function<void()>;

  // The page opens as stored under "settingsPage" (general when absent or
  // unknown); reading it writes nothing. `defaults` may be null.
  static std::shared_ptr<LinkSettingsModel> make(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults);

  const State& state() const { return state_; }
  bool showsTesting() const { return showsTesting_; }
  void setShowsTesting(bool shows);
  LinkSettingsPage page() const { return page_; }
  // Stores the page's raw value at every assignment.
  void setPage(LinkSettingsPage page);
  // The pages the sidebar lists, in order.
  std::vector<LinkSettingsPage> pages() const { return listedPages(showsTesting_); }

  // Reads the state again and publishes it when it differs; with local
  // connections allowed the testing page becomes listed (never unlisted
  // here).
  void reload();

  // For a field and the setting that carries its value: the getter reads
  // the state; the setter writes the field (one published change), hands
  // the setting to `change` and queues a reload, so a change that did not
  // take shows the real value again.
  template <class T>
  Binding<T> binding(T State::*field, std::function<LinkSetting(T)> makeSetting) {
    return {[weak = weak_from_this(), field] {
              auto model = weak.lock();
              return model ? model->state_.*field : State{}.*field;
            },
            [weak = weak_from_this(), field, makeSetting = std::move(makeSetting)](T value) {
              auto model = weak.lock();
              if (!model) return;
              model->state_.*field = value;
              model->publish();
              model->carryOut(makeSetting(std::move(value)));
            }};
  }

  // Calls `listener` after every published change while the handle is kept.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener);

  // What the owner installs; each default does nothing (the check answers
  // at once with nothing: usable), read gives the placeholder state.
  std::function<State()> read = [] { return State{}; };
  std::function<void(const LinkSetting&)> change = [](const LinkSetting&) {};
  std::function<void()> regenerate = [] {};
  std::function<void()> chooseSaveFolder = [] {};
  // True: the global hot key is taken away while a new one is recorded;
  // false: the current one is registered again.
  std::function<void(bool pause)> pauseHotKey = [](bool) {};
  std::function<void()> openScreenSettings = [] {};
  std::function<void()> openAccessibilitySettings = [] {};
  std::function<void()> openGuide = [] {};
  std::function<void(const std::string& id)> removePeer = [](const std::string&) {};
  // Calls `answer` once: nothing when wake packets can go out, else why not.
  using CheckAnswer = std::function<void(std::optional<std::string> problem)>;
  std::function<void(CheckAnswer answer)> checkLocalNetwork = [](CheckAnswer answer) {
    if (answer) answer(std::nullopt);
  };

 private:
  LinkSettingsModel(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults);
  void publish();
  void carryOut(const LinkSetting& setting);
  void follow();

  tavrin::QueuePtr main_;
  std::shared_ptr<platform::Defaults> defaults_;
  State state_;
  bool showsTesting_ = false;
  LinkSettingsPage page_ = LinkSettingsPage::general;
  std::vector<std::weak_ptr<Listener>> listeners_;
  std::shared_ptr<platform::Defaults::Listener> following_;
};

}  // namespace qel::app
