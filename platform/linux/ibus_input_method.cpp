#include "platform/linux/ibus_input_method.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "core/bounded_file.h"
#include "core/log.h"

namespace platform::linux {

namespace {

constexpr const char* ibusService = "org.freedesktop.IBus";
constexpr const char* ibusPath = "/org/freedesktop/IBus";
constexpr const char* ibusInterface = "org.freedesktop.IBus";
constexpr const char* fcitxService = "org.fcitx.Fcitx5";
// Layout engines are named "xkb:<layout>:<variant>:<language>".
constexpr std::string_view ibusLayoutPrefix = "xkb:";
// The property Japanese engines show their mode with, when they name none.
constexpr const char* defaultModeKey = "InputMode";

// Positions in the daemon's serialised records (after the type name and the
// attachments that start each of them).
namespace description {
constexpr size_t name = 2;
constexpr size_t language = 5;
constexpr size_t modeKey = 18;
}  // namespace description
namespace property {
constexpr size_t key = 2;
constexpr size_t symbol = 11;
}  // namespace property
constexpr size_t textOfText = 2;
constexpr size_t listOfPropertyList = 2;

// A server's address without the guid the server adds to the one it was
// told to listen at ("unix:path=/run/x,guid=1f..." is "unix:path=/run/x").
std::string withoutGuid(std::string_view address) {
  std::string kept;
  for (size_t at = 0; at <= address.size();) {
    const auto end = std::min(address.find(',', at), address.size());
    const auto part = address.substr(at, end - at);
    if (!part.starts_with("guid=")) kept += (kept.empty() ? "" : ",") + std::string(part);
    at = end + 1;
  }
  return kept;
}

// The first line of a small file; empty when it is missing, not a regular
// file or larger than `maxBytes`.
std::string firstLineOf(const std::filesystem::path& file, size_t maxBytes = 4096) {
  auto read = tavrin::BoundedRead::of(file, maxBytes);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return {};
  return read.bytes.substr(0, read.bytes.find('\n'));
}

}  // namespace

std::string IBusInputMethod::addressFor(const tavrin::EnvironmentVariables& environment, const std::string& display) {
  return addressOf(environment, display).address;
}

std::filesystem::path IBusInputMethod::addressFile(const tavrin::EnvironmentVariables& environment,
                                                   const std::string& display) {
  // The daemon writes its address to a file named after the machine and
  // the display: "<machine id>-<host or unix>-<display number>".
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return {};
  if (host.empty()) host = "unix";
  std::string machine = firstLineOf("/var/lib/dbus/machine-id");
  if (machine.empty()) machine = firstLineOf("/etc/machine-id");
  if (machine.empty()) return {};
  auto config = environment.find("XDG_CONFIG_HOME");
  std::filesystem::path folder = config != environment.end() && !config->second.empty() && config->second[0] == '/'
                                     ? std::filesystem::path(config->second)
                                     : tavrin::homeFolder(environment) / ".config";
  return folder / "ibus" / "bus" / (machine + "-" + host + "-" + number);
}

IBusInputMethod::Address IBusInputMethod::addressOf(const tavrin::EnvironmentVariables& environment,
                                                    const std::string& display) {
  auto given = environment.find("IBUS_ADDRESS");
  if (given != environment.end() && !given->second.empty()) return {given->second, std::nullopt};
  return addressIn(addressFile(environment, display));
}

bool IBusInputMethod::markAddressFile(const tavrin::EnvironmentVariables& environment, const std::string& display,
                                      const std::string& address) {
  const auto file = addressFile(environment, display);
  if (file.empty() || address.empty() || withoutGuid(addressIn(file).address) != withoutGuid(address)) return false;
  // Its times only: the words in it stay the daemon's.
  return ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

IBusInputMethod::Address IBusInputMethod::addressIn(const std::filesystem::path& file) {
  if (file.empty()) return {};
  // Written by whichever daemon serves IBus's clients, so read within bounds.
  auto read = tavrin::BoundedRead::of(file, addressFileBytes);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return {};
  Address found;
  constexpr std::string_view addressKey = "IBUS_ADDRESS=";
  constexpr std::string_view daemonKey = "IBUS_DAEMON_PID=";
  std::string_view rest = read.bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with(addressKey) && found.address.empty()) found.address = line.substr(addressKey.size());
    if (line.starts_with(daemonKey) && !found.daemon) {
      const auto digits = line.substr(daemonKey.size());
      long pid = 0;
      bool valid = !digits.empty() && digits.size() <= 9;
      for (char c : digits) {
        valid = valid && c >= '0' && c <= '9';
        pid = pid * 10 + (c - '0');
      }
      if (valid && pid > 0) found.daemon = pid;
    }
  }
  return found;
}

std::shared_ptr<IBusInputMethod> IBusInputMethod::connect(const std::string& address,
                                                          std::function<std::string()> xkbLayout, std::string* error) {
  if (address.empty()) {
    if (error) *error = "no address";
    return nullptr;
  }
  auto bus = BusConnection::open(address, error);
  if (!bus) return nullptr;
  // Fcitx 5 answers IBus's clients on the session bus, where its own name
  // shows who it is.
  if (bus->hasOwner(fcitxService).value_or(false)) {
    if (error) *error = "Fcitx 5 serves at IBus's address";
    return nullptr;
  }
  auto method = std::shared_ptr<IBusInputMethod>(new IBusInputMethod(std::move(bus), std::move(xkbLayout)));
  // A daemon that answers nothing is no daemon to follow.
  BusError pingError;
  if (method->bus_->call(pingError, nullptr, ibusService, ibusPath, "org.freedesktop.DBus.Peer", "Ping") < 0) {
    if (error) *error = BusConnection::silentError;
    return nullptr;
  }
  method->readLayoutEngines();
  method->readGlobalEngine();
  return method;
}

std::optional<IBusInputMethod::Engine> IBusInputMethod::engineOf(const BusValue& value) {
  Engine engine{value.textAt(description::name), value.textAt(description::language),
                value.textAt(description::modeKey)};
  if (engine.name.empty()) return std::nullopt;
  return engine;
}

bool IBusInputMethod::readGlobalEngine() {
  BusMessage reply;
  BusError error;
  // No engine yet is an error answer: nothing is selected.
  const int status = bus_->property(error, reply, ibusService, ibusPath, ibusInterface, "GlobalEngine", "v");
  return takeGlobalEngine(reply.get(), status);
}

bool IBusInputMethod::takeGlobalEngine(sd_bus_message* reply, int status) {
  // Unanswered: what was known stands.
  if (status == -ETIMEDOUT || status == -ECONNRESET) return false;
  std::optional<Engine> engine;
  if (status >= 0) {
    auto value = BusValue::read(reply);
    if (value) engine = engineOf(*value);
  }
  std::lock_guard lock(mutex_);
  engine_ = std::move(engine);
  if (engine_) known_[engine_->name] = *engine_;
  return true;
}

void IBusInputMethod::readLayoutEngines() {
  auto engines = [this]() -> std::optional<std::map<std::string, std::string>> {
    std::map<std::string, std::string> byLayout;
    BusMessage reply;
    BusError error;
    if (bus_->property(error, reply, ibusService, ibusPath, ibusInterface, "Engines", "av") < 0) return std::nullopt;
    auto list = BusValue::read(reply.get());
    if (!list) return std::nullopt;
    for (const auto& element : list->unwrapped().elements) {
      const auto name = element.textAt(description::name);
      if (!name.starts_with(ibusLayoutPrefix)) continue;
      const auto rest = std::string_view(name).substr(ibusLayoutPrefix.size());
      const auto layoutEnd = rest.find(':');
      if (layoutEnd == std::string_view::npos || rest.substr(layoutEnd + 1).starts_with(":") == false) continue;
      byLayout.emplace(std::string(rest.substr(0, layoutEnd)), name);
    }
    return byLayout;
  }();
  if (!engines) return;
  std::lock_guard lock(mutex_);
  layoutEngines_ = std::move(engines);
}

InputMethodState IBusInputMethod::state() {
  std::lock_guard lock(mutex_);
  if (!engine_) return {};
  InputMethodState state{"ibus", engine_->name, engine_->language, engine_->name.starts_with(ibusLayoutPrefix)};
  if (!state.layout) {
    auto mode = modes_.find(engine_->name);
    if (mode != modes_.end()) state.mode = mode->second;
  }
  return state;
}

std::optional<InputMethodState> IBusInputMethod::stateNow() {
  if (!readGlobalEngine()) return std::nullopt;
  return state();
}

std::optional<InputMethodState> IBusInputMethod::directState() {
  bool read = false;
  {
    std::lock_guard lock(mutex_);
    read = layoutEngines_.has_value();
  }
  // Unanswered as the host connected (a daemon that took longer than the
  // bus's short time-out on a loaded machine): asked again whenever direct
  // input is wanted, or no text of the session would be typed past the
  // user's engine.
  if (!read) readLayoutEngines();
  std::string layout = xkbLayout_ ? xkbLayout_() : std::string();
  layout = layout.substr(0, layout.find(','));
  std::lock_guard lock(mutex_);
  if (!layoutEngines_) return std::nullopt;
  auto engine = layoutEngines_->find(layout);
  if (engine == layoutEngines_->end()) engine = layoutEngines_->find("us");
  if (engine == layoutEngines_->end()) return std::nullopt;
  return InputMethodState{"ibus", engine->second, {}, true};
}

bool IBusInputMethod::select(const std::string& engine) {
  BusError error;
  // A daemon stopped since its last word carries out whatever it holds once
  // it resumes, when the host may have gone; and a switch it holds right
  // before the switch back that undoes it can win over it as it resumes.
  // Asked first whether it answers, a stopped one is sent no switch at all.
  if (bus_->call(error, nullptr, ibusService, ibusPath, "org.freedesktop.DBus.Peer", "Ping") < 0) return false;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = ++switches_;
    switchPending_ = true;
  }
  std::weak_ptr<IBusInputMethod> weak = weak_from_this();
  // The daemon answers once the engine runs: a cold one takes longer to
  // start than any other call takes, and is given a deadline of its own.
  const int sent = bus_->callLater(
      engineStartTimeout,
      [weak, ticket, engine](sd_bus_message*, int status, const std::string& reason) {
        if (auto self = weak.lock()) self->switched(ticket, engine, status, reason);
      },
      ibusService, ibusPath, ibusInterface, "SetGlobalEngine", "s", engine.c_str());
  // Asked before the lock: the bus's thread holds the bus as it answers.
  const bool waitable = bus_->answersReadMeanwhile();
  std::unique_lock lock(mutex_);
  if (sent < 0) {
    if (switches_ == ticket) switchPending_ = false;
    lock.unlock();
    tavrin::Log::info("input method: IBus did not select " + engine + ": " + std::strerror(-sent));
    return false;
  }
  // Most switches are answered within the short time-out, and then known at
  // once (the daemon's word on it follows on the bus's thread).
  if (waitable) {
    switchAnswered_.wait_for(lock, std::chrono::microseconds(BusConnection::callTimeout),
                             [&] { return switches_ != ticket || !switchPending_; });
  }
  if (switches_ == ticket && !switchPending_) return switchStatus_ >= 0;
  lock.unlock();
  // Still unanswered: a daemon that answers meanwhile is starting the
  // engine, and keys wait for it (switching); one that does not is silent.
  if (bus_->call(error, nullptr, ibusService, ibusPath, "org.freedesktop.DBus.Peer", "Ping") >= 0) return true;
  lock.lock();
  if (switches_ == ticket) switchPending_ = false;
  return false;
}

bool IBusInputMethod::switching() {
  std::lock_guard lock(mutex_);
  return switchPending_;
}

void IBusInputMethod::switched(uint64_t ticket, const std::string& engine, int status, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // A later switch took its place (the daemon drops one it was starting).
    if (ticket != switches_) return;
    switchPending_ = false;
    switchStatus_ = status;
    if (status >= 0) {
      auto known = known_.find(engine);
      engine_ = known != known_.end() ? known->second : Engine{engine, {}, {}};
    }
    // Said before the waiting select returns, so that its caller finds the
    // line once it hears of the failure.
    if (status == -ETIMEDOUT) {
      tavrin::Log::info("input method: IBus did not start " + engine + " within " +
                        std::to_string(engineStartTimeout / 1'000'000) + " s; keys go on under the engine before");
    } else if (status == -ECONNRESET) {
      tavrin::Log::info("input method: the connection to IBus closed before it selected " + engine);
    } else if (status < 0) {
      tavrin::Log::info("input method: IBus did not select " + engine + ": " + reason);
    }
  }
  switchAnswered_.notify_all();
}

void IBusInputMethod::selectWhenBack(const std::string& engine) {
  bus_->send(ibusService, ibusPath, ibusInterface, "SetGlobalEngine", "s", engine.c_str());
}

void IBusInputMethod::start(Listener listener) {
  {
    std::lock_guard lock(mutex_);
    changed_ = listener.changed;
  }
  std::weak_ptr<IBusInputMethod> weak = weak_from_this();
  bus_->watchLiveness({ibusService, ibusPath, "org.freedesktop.DBus.Peer", "Ping", listener.silent, listener.changed});
  bus_->onSignal(
      "type='signal',sender='org.freedesktop.IBus',path='/org/freedesktop/IBus',"
      "interface='org.freedesktop.IBus',member='GlobalEngineChanged'",
      [weak](sd_bus_message* message) {
        auto self = weak.lock();
        const char* name = nullptr;
        if (!self || sd_bus_message_read_basic(message, 's', &name) < 0 || !name) return;
        self->engineNamed(name);
        // Asked of the daemon once for a batch of changes, not once each.
        self->bus_->defer("GlobalEngineChanged", [weak] {
          if (auto self = weak.lock()) self->engineChanged();
        });
      });
  // Engines announce their properties to everyone on the daemon's bus.
  bus_->onSignal("type='signal',interface='org.freedesktop.IBus.Engine',member='UpdateProperty'",
                 [weak](sd_bus_message* message) {
                   auto self = weak.lock();
                   auto value = BusValue::read(message);
                   if (self && value && self->propertyShown(*value)) self->notify();
                 });
  bus_->onSignal("type='signal',interface='org.freedesktop.IBus.Engine',member='RegisterProperties'",
                 [weak](sd_bus_message* message) {
                   auto self = weak.lock();
                   auto list = BusValue::read(message);
                   if (!self || !list) return;
                   const auto& record = list->unwrapped();
                   if (record.elements.size() <= listOfPropertyList) return;
                   bool shown = false;
                   for (const auto& property : record.elements[listOfPropertyList].elements) {
                     shown = self->propertyShown(property) || shown;
                   }
                   if (shown) self->notify();
                 });
  bus_->start(std::move(listener.gone));
  // The engine may have changed before the signals were asked for.
  readGlobalEngine();
}

void IBusInputMethod::engineNamed(const std::string& name) {
  std::lock_guard lock(mutex_);
  heard_ = name;
  auto known = known_.find(name);
  engine_ = known != known_.end() ? known->second : Engine{name, {}, {}};
  auto early = std::exchange(early_, std::nullopt);
  if (early && !name.starts_with(ibusLayoutPrefix)) modes_[name] = *early;
}

void IBusInputMethod::engineChanged() {
  {
    std::lock_guard lock(mutex_);
    if (reading_) {
      readAgain_ = true;
      return;
    }
    reading_ = true;
  }
  readGlobalEngineLater();
}

void IBusInputMethod::readGlobalEngineLater() {
  std::weak_ptr<IBusInputMethod> weak = weak_from_this();
  // Its answer comes behind the signals sent before it and is read in its
  // turn: a call waited for here would read all of those ahead into memory.
  const int sent = bus_->callLater(
      globalEngineReadTimeout,
      [weak](sd_bus_message* reply, int status, const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        if (status >= 0) status = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "v");
        self->globalEngineRead(reply, status);
      },
      ibusService, ibusPath, "org.freedesktop.DBus.Properties", "Get", "ss", ibusInterface, "GlobalEngine");
  if (sent < 0) globalEngineRead(nullptr, sent);
}

void IBusInputMethod::globalEngineRead(sd_bus_message* reply, int status) {
  // What the daemon has selected now wins over what the signals named: a
  // signal heard late must not take back a selection made since.
  const bool read = takeGlobalEngine(reply, status);
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    if (read && !engine_ && !heard_.empty()) {
      auto known = known_.find(heard_);
      engine_ = known != known_.end() ? known->second : Engine{heard_, {}, {}};
    }
    // Signals heard while it was on its way: one more read for all of them.
    again = std::exchange(readAgain_, false);
    reading_ = again;
  }
  if (again) readGlobalEngineLater();
  notify();
}

bool IBusInputMethod::propertyShown(const BusValue& value) {
  const auto key = value.textAt(property::key);
  const auto& record = value.unwrapped();
  if (record.elements.size() <= property::symbol) return false;
  const auto mode = inputModeOfSymbol(record.elements[property::symbol].textAt(textOfText));
  std::lock_guard lock(mutex_);
  if (mode == InputMode::unknown) return false;
  // An engine being selected may show its mode before the daemon names it:
  // a layout shows none, so the mode is the next engine's.
  if (!engine_ || engine_->name.starts_with(ibusLayoutPrefix)) {
    if (key == defaultModeKey) early_ = mode;
    return false;
  }
  const auto& modeKey = engine_->modeKey.empty() ? std::string(defaultModeKey) : engine_->modeKey;
  if (key != modeKey) return false;
  auto& known = modes_[engine_->name];
  if (std::exchange(known, mode) == mode) return false;
  ++modeChanges_;
  return true;
}

void IBusInputMethod::notify() {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    changed = changed_;
  }
  if (changed) changed();
}

}  // namespace platform::linux
