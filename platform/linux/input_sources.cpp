#include "platform/linux/input_sources.h"

#include <filesystem>

#include "core/bounded_file.h"
#include "core/log.h"
#include "platform/linux/fcitx_input_method.h"
#include "platform/linux/ibus_input_method.h"

namespace platform::linux {

namespace {

constexpr const char* ibusName = "IBus";
constexpr const char* fcitxName = "Fcitx 5";
// The names the frameworks' daemons take on the session bus.
constexpr const char* ibusSessionName = "org.freedesktop.IBus";
// What was said about frameworks last: a framework's name, or these.
constexpr const char* saidNone = "none";
constexpr const char* saidIBusSilent = "IBus silent";
// Looks when a framework's name appears: a daemon names itself before it
// has written where it listens.
constexpr int triesAfterAName = 30;

std::string lookup(const tavrin::EnvironmentVariables& environment, const char* name) {
  auto found = environment.find(name);
  return found == environment.end() ? std::string() : found->second;
}

// Whether Fcitx 5 serves at IBus's address (its IBus frontend writes the
// address file as IBus does): the address carries its mark, or the process
// that wrote the file is Fcitx.
bool fcitxServes(const IBusInputMethod::Address& ibus) {
  if (ibus.address.find("fcitx_random_string=") != std::string::npos) return true;
  if (!ibus.daemon) return false;
  const auto read = tavrin::BoundedRead::of("/proc/" + std::to_string(*ibus.daemon) + "/comm", 64);
  return read.outcome == tavrin::BoundedRead::Outcome::read && read.bytes.starts_with("fcitx");
}

}  // namespace

bool InputSources::ibusSilent(const tavrin::EnvironmentVariables& environment, const std::string& display,
                              double seconds) {
  const auto ibus = IBusInputMethod::addressOf(environment, display);
  if (ibus.address.empty() || fcitxServes(ibus)) return false;
  std::string error;
  auto bus = BusConnection::open(ibus.address, &error, seconds);
  if (!bus) return error == BusConnection::silentError;
  BusError pingError;
  return bus->call(pingError, nullptr, ibusSessionName, "/org/freedesktop/IBus", "org.freedesktop.DBus.Peer", "Ping") ==
         -ETIMEDOUT;
}

std::shared_ptr<InputSources> InputSources::make(Setup setup) {
  if (!setup.clock) setup.clock = std::make_shared<tavrin::SystemClock>();
  auto sources = std::shared_ptr<InputSources>(new InputSources(std::move(setup)));
  sources->lookTries_ = 1;
  // The object outlives its thread, which its destructor ends and joins.
  sources->looker_ = std::thread([raw = sources.get()] { raw->run(); });
  return sources;
}

InputSources::~InputSources() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Typing ends with the host: the user's engine is asked for again
    // without waiting, whether or not the daemon answers now.
    if (method_ && typingFrom_) {
      if (const auto users = engineOf(*typingFrom_)) method_->selectWhenBack(users->engine);
    }
  }
  wake_.notify_all();
  if (looker_.joinable()) looker_.join();
}

void InputSources::run() {
  watchSession();
  for (;;) {
    int tries = 0;
    {
      std::unique_lock lock(mutex_);
      const auto asked = [this] { return stopping_ || lookTries_ > 0; };
      if (retrySilent_) {
        if (!wake_.wait_for(lock, std::chrono::duration<double>(silentRetrySeconds), asked)) lookTries_ = 1;
      } else {
        wake_.wait(lock, asked);
      }
      if (stopping_) return;
      tries = std::exchange(lookTries_, 0);
    }
    look(tries);
    {
      std::lock_guard lock(mutex_);
      firstLookDone_ = true;
    }
    wake_.notify_all();
  }
}

void InputSources::askLook(int tries) {
  {
    std::lock_guard lock(mutex_);
    lookTries_ = std::max(lookTries_, tries);
  }
  wake_.notify_all();
}

bool InputSources::pause(double seconds) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

bool InputSources::looked(double seconds) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return firstLookDone_; });
}

std::string InputSources::sessionAddress() const {
  auto address = lookup(setup_.environment, "DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address;
  const auto runtime = lookup(setup_.environment, "XDG_RUNTIME_DIR");
  std::error_code error;
  if (!runtime.empty() && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error))
    return "unix:path=" + runtime + "/bus";
  return {};
}

void InputSources::watchSession() {
  const auto address = sessionAddress();
  if (address.empty()) return;
  auto session = BusConnection::open(address);
  if (!session) return;
  std::weak_ptr<InputSources> weak = weak_from_this();
  for (const char* name : {ibusSessionName, FcitxInputMethod::service}) {
    session->onSignal(
        std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") + name + "'",
        [weak](sd_bus_message* message) {
          const char* name = nullptr;
          const char* before = nullptr;
          const char* after = nullptr;
          if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return;
          auto self = weak.lock();
          if (self && after && *after) self->askLook(triesAfterAName);
        });
  }
  session->start({});
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

void InputSources::look(int tries) {
  std::shared_ptr<BusConnection> session;
  {
    std::lock_guard lock(mutex_);
    if (method_) return;
    session = session_;
  }
  const auto sessionBus = sessionAddress();
  bool ibusSilent = false;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0 && !pause(0.1)) return;
    ibusSilent = false;
    // Fcitx 5's own name wins: its IBus frontend answers at IBus's address
    // too, where it would be taken for IBus.
    if (session && session->hasOwner(FcitxInputMethod::service).value_or(false)) {
      if (auto fcitx = FcitxInputMethod::connect(sessionBus)) return use(fcitx, fcitxName);
      continue;
    }
    const auto ibus = IBusInputMethod::addressOf(setup_.environment, setup_.display);
    if (ibus.address.empty()) continue;
    // Fcitx 5 wrote the address: its own name follows on the session bus.
    if (fcitxServes(ibus)) continue;
    std::string error;
    if (auto method = IBusInputMethod::connect(ibus.address, setup_.xkbLayout, &error)) {
      {
        std::lock_guard lock(mutex_);
        ibusAddress_ = ibus.address;
      }
      return use(method, ibusName);
    }
    ibusSilent = error == BusConnection::silentError;
  }
  std::lock_guard lock(mutex_);
  retrySilent_ = ibusSilent;
  if (ibusSilent) {
    if (std::exchange(said_, saidIBusSilent) == saidIBusSilent) return;
    if (std::exchange(setup_.ibusSilenceSaid, false)) return;
    tavrin::Log::info("input method: IBus does not answer; keys and text reach windows as they come");
    return;
  }
  if (std::exchange(said_, saidNone) != saidNone)
    tavrin::Log::info("input method: none running; keys and text reach windows as they come");
}

void InputSources::use(std::shared_ptr<InputMethod> method, const std::string& name) {
  std::weak_ptr<InputSources> weak = weak_from_this();
  std::weak_ptr<InputMethod> weakMethod = method;
  // Said before the method shows: whoever finds it in use finds the line.
  tavrin::Log::info("input method: " + name + " is in use");
  {
    std::lock_guard lock(mutex_);
    method_ = method;
    framework_ = name;
    served_ = true;
    said_ = name;
    retrySilent_ = false;
    silenceSaid_ = false;
  }
  method->start({.changed =
                     [weak] {
                       if (auto self = weak.lock()) self->changed();
                     },
                 .gone =
                     [weak, weakMethod] {
                       auto self = weak.lock();
                       auto method = weakMethod.lock();
                       if (self && method) self->gone(method);
                     },
                 .silent =
                     [weak, weakMethod] {
                       auto self = weak.lock();
                       auto method = weakMethod.lock();
                       if (self && method) self->silent(method);
                     }});
  changed();
}

void InputSources::gone(const std::shared_ptr<InputMethod>& method) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (method_ != method) return;
    method_.reset();
    typingFrom_.reset();
    restoreTo_.reset();
    name = std::exchange(framework_, {});
    said_ = saidNone;
    const auto ibusAddress = std::exchange(ibusAddress_, {});
    if (name == ibusName && IBusInputMethod::markAddressFile(setup_.environment, setup_.display, ibusAddress))
      heldUntil_ = setup_.clock->uptime() + heldAfterIBusWent;
    // Said while the method is forgotten, as one step: whoever finds it
    // gone finds the line.
    tavrin::Log::info("input method: " + name + " went away; keys and text reach windows as they come");
  }
  changed();
}

void InputSources::silent(const std::shared_ptr<InputMethod>& method) {
  std::lock_guard lock(mutex_);
  if (method_ != method || std::exchange(silenceSaid_, true)) return;
  tavrin::Log::info("input method: " + framework_ +
                    " does not answer; text is typed as it comes until it does, and its engine is kept");
}

double InputSources::keysHeld() {
  std::shared_ptr<InputMethod> method;
  double held = 0;
  {
    std::lock_guard lock(mutex_);
    method = method_;
    held = std::max(0.0, heldUntil_ - setup_.clock->uptime());
  }
  // A key that reached the engine before the one being started would be
  // typed by it: keys wait, and look again shortly.
  if (method && method->switching()) held = std::max(held, switchLookSeconds);
  return held;
}

bool InputSources::readsKeysThroughOwnLayout() {
  std::shared_ptr<InputMethod> method;
  {
    std::lock_guard lock(mutex_);
    method = method_;
  }
  if (!method) return false;
  // An engine that composes goes on reading the keys, whatever its layout.
  const auto state = method->state();
  return state.layout && state.ownLayout;
}

void InputSources::whenKeysHandled(size_t keys, std::function<void()> then) {
  std::shared_ptr<X11XimCatchUp> catchUp;
  {
    std::lock_guard lock(mutex_);
    if (framework_ == fcitxName && !setup_.display.empty()) {
      if (!ximCatchUp_) ximCatchUp_ = std::make_shared<X11XimCatchUp>(setup_.display, ximServerName());
      catchUp = ximCatchUp_;
    }
  }
  if (!catchUp) return then();
  catchUp->after(keys * exchangesPerKey, std::move(then));
}

std::string InputSources::ximServerName() const {
  // The session names the XIM server its programs use as "@im=<name>"; the
  // method's server takes that name, and "fcitx" without one.
  const auto modifiers = lookup(setup_.environment, "XMODIFIERS");
  constexpr std::string_view im = "@im=";
  const auto at = modifiers.find(im);
  if (at == std::string::npos) return "fcitx";
  const auto name = modifiers.substr(at + im.size(), modifiers.find('@', at + im.size()) - at - im.size());
  return name.empty() ? "fcitx" : name;
}

uint64_t InputSources::modeChangesShown() {
  std::shared_ptr<InputMethod> method;
  {
    std::lock_guard lock(mutex_);
    method = method_;
  }
  return method ? method->modeChangesShown() : 0;
}

std::string InputSources::framework() {
  std::lock_guard lock(mutex_);
  return framework_;
}

void InputSources::changed() {
  std::shared_ptr<InputMethod> method;
  std::optional<std::string> restore;
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lock(mutex_);
    if (typingFrom_) return;
    method = method_;
    restore = restoreTo_;
    watchers = watchers_;
  }
  if (method && restore) {
    // The daemon answers again: what it held from the time it was silent
    // has run, and the user's engine goes back before anything is told.
    if (method->silent()) return;
    const auto engine = engineOf(*restore);
    const bool selected = engine && method->select(engine->engine);
    std::lock_guard lock(mutex_);
    if (!selected && method->silent()) return;
    if (restoreTo_ == restore) restoreTo_.reset();
  }
  if (method && !method->silent()) {
    std::lock_guard lock(mutex_);
    silenceSaid_ = false;
  }
  for (const auto& watcher : watchers) watcher();
}

std::optional<InputSourceInfo> InputSources::current() {
  std::shared_ptr<InputMethod> method;
  {
    std::lock_guard lock(mutex_);
    method = method_;
  }
  return sourceOf(method ? method->state() : InputMethodState{});
}

std::optional<InputSourceInfo> InputSources::chosen() {
  {
    // A look that runs while a device's text is typed sees the user's source.
    std::lock_guard lock(mutex_);
    if (typingFrom_ && typingFromSource_) return typingFromSource_;
  }
  return current();
}

std::optional<InputSourceInfo> InputSources::currentASCIICapable() {
  std::shared_ptr<InputMethod> method;
  {
    std::lock_guard lock(mutex_);
    method = method_;
  }
  if (!method) return sourceOf({});
  auto direct = method->directState();
  if (!direct) return std::nullopt;
  // A group whose only layouts are read through layouts of the method's own
  // has none that types ASCII as the X map binds it.
  auto source = sourceOf(*direct);
  if (source.asciiCapable != true) return std::nullopt;
  return source;
}

int InputSources::select(const std::string& identifier) {
  std::shared_ptr<InputMethod> method;
  {
    std::lock_guard lock(mutex_);
    method = method_;
  }
  const auto before = current();
  if (!method) return identifier == plainSourceIdentifier ? 0 : -1;
  const auto engine = engineOf(identifier);
  const auto direct = method->directState();
  // Only engines of the framework in use (whose direct input is one).
  if (!engine || !direct || engine->framework != direct->framework) return -1;
  const bool toDirect = sourceOf(*direct).identifier == identifier;
  bool typingEnds = false;
  {
    std::lock_guard lock(mutex_);
    if (toDirect && before && before->identifier != identifier) {
      typingFrom_ = before->identifier;
      typingFromSource_ = before;
      typingEngine_ = direct->engine;
    }
    typingEnds = !toDirect && typingFrom_;
  }
  if (typingEnds && userChoseSinceTyping(*method)) {
    {
      std::lock_guard lock(mutex_);
      typingFrom_.reset();
    }
    changed();
    return 0;
  }
  const bool selected = method->select(engine->engine);
  bool back = false;
  {
    std::lock_guard lock(mutex_);
    // Unanswered, the selection may still be carried out when the daemon
    // resumes: what the user had is selected again then.
    const bool heldBack = !selected && method->silent();
    if (toDirect && !selected) {
      if (heldBack && typingFrom_) {
        restoreTo_ = typingFrom_;
        // Queued right behind the held switch, so that the daemon undoes it
        // as it resumes even when this process has ended by then.
        if (const auto users = engineOf(*typingFrom_)) method->selectWhenBack(users->engine);
      }
      typingFrom_.reset();
    }
    if (!toDirect) {
      if (typingFrom_) {
        typingFrom_.reset();
        back = true;
      }
      if (selected) restoreTo_.reset();
      if (heldBack) restoreTo_ = identifier;
    }
  }
  if (back) changed();
  return selected ? 0 : -1;
}

bool InputSources::userChoseSinceTyping(InputMethod& method) {
  // A silent daemon is not asked: the return is held for it as it resumes.
  if (method.silent()) return false;
  const auto now = method.stateNow();
  std::lock_guard lock(mutex_);
  return now && !now->engine.empty() && now->engine != typingEngine_;
}

void InputSources::watch(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::move(onChange));
}

}  // namespace platform::linux
