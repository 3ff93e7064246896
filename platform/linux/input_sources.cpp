#include "platform/linux/input_sources.h"

#include <filesystem>
#include <thread>

#include "core/log.h"
#include "platform/linux/fcitx_input_method.h"
#include "platform/linux/ibus_input_method.h"

namespace platform::linux {

namespace {

constexpr const char* ibusName = "IBus";
constexpr const char* fcitxName = "Fcitx 5";
// The names the frameworks' daemons take on the session bus.
constexpr const char* ibusSessionName = "org.freedesktop.IBus";

std::string lookup(const tavrin::EnvironmentVariables& environment, const char* name) {
  auto found = environment.find(name);
  return found == environment.end() ? std::string() : found->second;
}

}  // namespace

std::shared_ptr<InputSources> InputSources::make(Setup setup) {
  auto sources = std::shared_ptr<InputSources>(new InputSources(std::move(setup)));
  sources->look(1);
  sources->watchSession();
  return sources;
}

InputSources::~InputSources() = default;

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
          if (self && after && *after) self->look(30);
        });
  }
  session->start({});
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

void InputSources::look(int tries) {
  // One look at a time: the session bus's thread and the start.
  std::lock_guard looking(lookMutex_);
  {
    std::lock_guard lock(mutex_);
    if (method_) return;
  }
  const auto session = sessionAddress();
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto address = IBusInputMethod::addressFor(setup_.environment, setup_.display);
    if (auto ibus = IBusInputMethod::connect(address, setup_.xkbLayout)) return use(ibus, ibusName);
    if (session.empty()) continue;
    if (auto fcitx = FcitxInputMethod::connect(session)) return use(fcitx, fcitxName);
  }
  std::lock_guard lock(mutex_);
  if (std::exchange(said_, "none") != "none")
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
    said_ = name;
  }
  method->start(
      [weak] {
        if (auto self = weak.lock()) self->changed();
      },
      [weak, weakMethod] {
        auto self = weak.lock();
        auto method = weakMethod.lock();
        if (self && method) self->gone(method);
      });
  changed();
}

void InputSources::gone(const std::shared_ptr<InputMethod>& method) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (method_ != method) return;
    method_.reset();
    typingFrom_.reset();
    name = std::exchange(framework_, {});
    said_ = "none";
    // Said while the method is forgotten, as one step: whoever finds it
    // gone finds the line.
    tavrin::Log::info("input method: " + name + " went away; keys and text reach windows as they come");
  }
  changed();
}

std::string InputSources::framework() {
  std::lock_guard lock(mutex_);
  return framework_;
}

void InputSources::changed() {
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lock(mutex_);
    if (typingFrom_) return;
    watchers = watchers_;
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

std::optional<InputSourceInfo> InputSources::currentASCIICapable() {
  std::shared_ptr<InputMethod> method;
  {
    std::lock_guard lock(mutex_);
    method = method_;
  }
  if (!method) return sourceOf({});
  auto direct = method->directState();
  if (!direct) return std::nullopt;
  return sourceOf(*direct);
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
  const bool toDirect = direct && sourceOf(*direct).identifier == identifier;
  {
    std::lock_guard lock(mutex_);
    if (toDirect && before && before->identifier != identifier) typingFrom_ = before->identifier;
  }
  const bool selected = method->select(engine->engine);
  bool back = false;
  {
    std::lock_guard lock(mutex_);
    if (!selected && toDirect) typingFrom_.reset();
    if (!toDirect && typingFrom_) {
      typingFrom_.reset();
      back = true;
    }
  }
  if (back) changed();
  return selected ? 0 : -1;
}

void InputSources::watch(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::move(onChange));
}

}  // namespace platform::linux
