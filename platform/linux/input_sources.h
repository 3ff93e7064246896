#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/data_home.h"
#include "platform/input_sources.h"
#include "platform/linux/bus_connection.h"
#include "platform/linux/input_method.h"
#include "platform/linux/x11_xim_catch_up.h"

namespace platform::linux {

// The keyboard input sources of this desktop: the engine of the input
// method framework that runs in the user's session (Fcitx 5 when its name is
// on the session bus, as its IBus frontend also answers at IBus's address;
// else IBus), or, with none running, one plain source that types keys as
// they come. Frameworks are looked for on a thread of this object's own,
// never on the caller's: at start, when a name appears on the session bus,
// and every few seconds while IBus's address does not answer. One that goes
// leaves the plain source behind. Nothing is ever started on the bus.
//
// Changes are told to the watchers, except those made by selecting direct
// input for typing: the return from it tells the state once. The return
// leaves alone an engine the user chose meanwhile (one other than the direct
// input is in force then, as the daemon answers). A daemon that
// stops answering costs one log line; its calls then fail at once (text goes
// out as typed), and a selection it may still carry out once it resumes is
// undone then, before any change is told: the user's engine is asked for
// right behind it, without waiting, so that this holds even when the host
// has stopped by then.
class InputSources final : public platform::InputSources, public std::enable_shared_from_this<InputSources> {
 public:
  struct Setup {
    // Where the frameworks are found: $IBUS_ADDRESS or IBus's address file
    // (below $XDG_CONFIG_HOME or $HOME), and $DBUS_SESSION_BUS_ADDRESS or
    // $XDG_RUNTIME_DIR/bus for the session bus.
    tavrin::EnvironmentVariables environment;
    // The X display the host posts to; IBus keeps one address per display.
    std::string display;
    // The X keyboard's layouts ("jp", "us,de"); empty when unknown.
    std::function<std::string()> xkbLayout;
    // The host said already that IBus does not answer (as it decided how
    // its own windows start): the same is not said again.
    bool ibusSilenceSaid = false;
    // The time keys are held by after IBus went; the system's when none.
    tavrin::ClockPtr clock = nullptr;
  };
  static std::shared_ptr<InputSources> make(Setup setup);
  ~InputSources() override;

  std::optional<InputSourceInfo> current() override;
  std::optional<InputSourceInfo> chosen() override;
  std::optional<InputSourceInfo> currentASCIICapable() override;
  int select(const std::string& identifier) override;
  // The keys pass the focused program and then the input method's daemon, two
  // processes the host cannot ask; a loaded machine can hold them that long.
  // Nothing while no framework has served: keys then go straight to the
  // program. After one goes, the programs started under it still hand keys
  // to their side of it and take them in when that answers, so the pace is
  // kept.
  double keyRoundTrip() override { return framework().empty() && !served_ ? 0 : 0.02; }
  // A program of Qt's still attached to an IBus that went away hands it
  // each key, and loses those whose failed answer comes late, until its
  // address file changes: the file is marked so when the daemon goes, and
  // keys wait while the programs look at it again (after a tenth of a
  // second, once their event loop turns).
  // And keys wait while the method starts the engine the host selected.
  double keysHeld() override;
  static constexpr double heldAfterIBusWent = 1.0;
  // How often keys that wait for an engine's start look again.
  static constexpr double switchLookSeconds = 0.02;
  bool readsKeysThroughOwnLayout() override;
  // Fcitx 5's XIM server is asked to catch up (X11XimCatchUp): a program
  // reading keys through it hands them over on the X connection, apart from
  // the bus the source is switched on. Its frontend on the bus (Qt's and
  // GTK's way) reads keys and switches in the order they came, the switch
  // behind them. IBus, and no method, at once.
  void whenKeysHandled(size_t keys, std::function<void()> then) override;
  // The exchanges with the program one typed key may cost the server at
  // most: a modifier's press, the key's press and release, the modifier's
  // release, each given back to the program and acknowledged by it.
  static constexpr size_t exchangesPerKey = 4;
  // How many changes of mode the method in use has shown. Any thread.
  uint64_t modeChangesShown();
  void watch(std::function<void()> onChange) override;

  // Whether IBus's address for `display` leads to a daemon that does not
  // answer within `seconds` (a stopped or hung one); false when it answers,
  // when there is no address, or when Fcitx 5 serves at it.
  static bool ibusSilent(const tavrin::EnvironmentVariables& environment, const std::string& display, double seconds);

  // The framework in use: "IBus", "Fcitx 5", or empty for none.
  std::string framework();
  // Waits at most `seconds` for the first look to end; whether it has.
  bool looked(double seconds);

  // How often a silent IBus address is tried again.
  static constexpr double silentRetrySeconds = 2.0;

 private:
  explicit InputSources(Setup setup) : setup_(std::move(setup)) {}
  // The looking thread: the session bus first, then each look asked for.
  void run();
  void askLook(int tries);
  // Waits `seconds` unless the object ends first; false when it does.
  bool pause(double seconds);
  // Looks for a running framework when none is in use; `tries` attempts a
  // tenth of a second apart (a daemon names itself before it has written
  // where it listens). Logs what it found when that changed.
  void look(int tries);
  void use(std::shared_ptr<InputMethod> method, const std::string& name);
  void gone(const std::shared_ptr<InputMethod>& method);
  void silent(const std::shared_ptr<InputMethod>& method);
  void changed();
  // Whether an engine other than the one typing selected is in force now,
  // as the daemon answers: the user chose it while the text was typed.
  bool userChoseSinceTyping(InputMethod& method);
  std::string sessionAddress() const;
  // The name of the XIM server the session's programs use.
  std::string ximServerName() const;
  void watchSession();

  Setup setup_;
  std::mutex mutex_;
  std::shared_ptr<InputMethod> method_;
  std::string framework_;
  // What was said last about frameworks, so each change is said once.
  std::string said_;
  std::vector<std::function<void()>> watchers_;
  // The source typing switched away from; changes are not told until it is
  // selected again, and it stands for the user's choice meanwhile.
  std::optional<std::string> typingFrom_;
  std::optional<InputSourceInfo> typingFromSource_;
  // The engine typing selected: one found in its place when typing ends was
  // chosen by the user meanwhile, and stays.
  std::string typingEngine_;
  // The source to select again once a silent daemon answers: a selection it
  // held may be carried out as it resumes. Changes wait until then.
  std::optional<std::string> restoreTo_;
  bool silenceSaid_ = false;
  // Where the IBus in use listens, and until when keys wait after it went.
  std::string ibusAddress_;
  double heldUntil_ = 0;
  // Whether a framework served since the start.
  std::atomic<bool> served_ = false;
  std::shared_ptr<BusConnection> session_;
  // Made when keys are first typed under Fcitx 5; kept, as it looks for the
  // server anew each time.
  std::shared_ptr<X11XimCatchUp> ximCatchUp_;

  // The looking thread and what it is asked (under mutex_).
  std::thread looker_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int lookTries_ = 0;
  bool retrySilent_ = false;
  bool firstLookDone_ = false;
};

}  // namespace platform::linux
