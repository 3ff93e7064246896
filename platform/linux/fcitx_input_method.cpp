#include "platform/linux/fcitx_input_method.h"

#include <chrono>

#include "core/log.h"
#include "platform/linux/bus_value.h"

namespace platform::linux {

namespace {

constexpr const char* controllerPath = "/controller";
constexpr const char* controllerInterface = "org.fcitx.Fcitx.Controller1";
// Fcitx 5 names its keyboard layouts "keyboard-<layout>".
constexpr std::string_view fcitxLayoutPrefix = "keyboard-";
// Positions in an entry of AvailableInputMethods: unique name, name,
// native name, icon, label, language code, configurable.
constexpr size_t fcitxUniqueNameField = 0;
constexpr size_t fcitxLanguageField = 5;

}  // namespace

std::shared_ptr<FcitxInputMethod> FcitxInputMethod::connect(const std::string& address, std::string* error) {
  auto bus = BusConnection::open(address, error);
  if (!bus) return nullptr;
  if (!bus->hasOwner(service).value_or(false)) {
    if (error) *error = "Fcitx 5 does not run on the session bus";
    return nullptr;
  }
  auto method = std::shared_ptr<FcitxInputMethod>(new FcitxInputMethod(std::move(bus)));
  auto current = method->currentName();
  if (!current) {
    if (error) *error = "Fcitx 5 does not run on the session bus";
    return nullptr;
  }
  method->readLanguages();
  method->readGroup();
  std::lock_guard lock(method->mutex_);
  method->current_ = *current;
  return method;
}

FcitxInputMethod::~FcitxInputMethod() { stop(); }

void FcitxInputMethod::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (looker_.joinable()) {
    if (looker_.get_id() == std::this_thread::get_id()) {
      looker_.detach();
    } else {
      looker_.join();
    }
  }
}

std::optional<std::string> FcitxInputMethod::currentName() {
  BusMessage reply;
  BusError error;
  const char* name = nullptr;
  if (bus_->call(error, &reply, service, controllerPath, controllerInterface, "CurrentInputMethod") < 0 ||
      sd_bus_message_read_basic(reply.get(), 's', &name) < 0)
    return std::nullopt;
  return std::string(name ? name : "");
}

void FcitxInputMethod::readLanguages() {
  auto languages = [this] {
    std::map<std::string, std::string> byName;
    BusMessage reply;
    BusError error;
    if (bus_->call(error, &reply, service, controllerPath, controllerInterface, "AvailableInputMethods") < 0)
      return byName;
    auto list = BusValue::read(reply.get());
    if (!list) return byName;
    for (const auto& entry : list->elements)
      byName[entry.textAt(fcitxUniqueNameField)] = entry.textAt(fcitxLanguageField);
    return byName;
  }();
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

void FcitxInputMethod::readGroup() {
  struct Group {
    std::string layout;
    std::vector<std::pair<std::string, std::string>> items;
  };
  auto group = [this]() -> Group {
    BusMessage current;
    BusError error;
    const char* name = nullptr;
    if (bus_->call(error, &current, service, controllerPath, controllerInterface, "CurrentInputMethodGroup") < 0 ||
        sd_bus_message_read_basic(current.get(), 's', &name) < 0 || !name)
      return {};
    BusMessage info;
    if (bus_->call(error, &info, service, controllerPath, controllerInterface, "InputMethodGroupInfo", "s", name) < 0)
      return {};
    // The group's default layout, then its input methods with their layouts.
    auto layout = BusValue::read(info.get());
    auto items = BusValue::read(info.get());
    if (!layout || !items || items->elements.empty()) return {};
    Group read{layout->unwrapped().text, {}};
    for (const auto& item : items->elements) read.items.emplace_back(item.textAt(0), item.textAt(1));
    return read;
  }();
  std::lock_guard lock(mutex_);
  groupLayout_ = std::move(group.layout);
  items_ = std::move(group.items);
  direct_.clear();
  for (const auto& item : items_) {
    if (item.first.starts_with(fcitxLayoutPrefix) && !ownLayout(item.first)) {
      direct_ = item.first;
      break;
    }
  }
  if (direct_.empty() && !items_.empty()) direct_ = items_.front().first;
}

bool FcitxInputMethod::ownLayout(const std::string& engine) const {
  // A group not read tells nothing: keys are taken to go by the X map.
  if (items_.empty()) return false;
  std::string layout;
  for (const auto& [name, named] : items_) {
    if (name == engine) layout = named;
  }
  if (layout.empty() && engine.starts_with(fcitxLayoutPrefix)) layout = engine.substr(fcitxLayoutPrefix.size());
  return !layout.empty() && layout != groupLayout_;
}

InputMethodState FcitxInputMethod::state() {
  std::lock_guard lock(mutex_);
  if (current_.empty()) return {};
  InputMethodState state{"fcitx5", current_, {}, current_.starts_with(fcitxLayoutPrefix)};
  state.ownLayout = ownLayout(current_);
  auto language = languages_.find(current_);
  if (language != languages_.end()) state.language = language->second;
  return state;
}

std::optional<InputMethodState> FcitxInputMethod::stateNow() {
  // The controller tells no change: what is in use is asked for.
  if (!look()) return std::nullopt;
  return state();
}

std::optional<InputMethodState> FcitxInputMethod::directState() {
  std::lock_guard lock(mutex_);
  if (direct_.empty()) return std::nullopt;
  InputMethodState state{"fcitx5", direct_, {}, direct_.starts_with(fcitxLayoutPrefix)};
  state.ownLayout = ownLayout(direct_);
  return state;
}

bool FcitxInputMethod::select(const std::string& engine) {
  bool deactivate = false;
  {
    std::lock_guard lock(mutex_);
    deactivate = deactivates(engine);
  }
  BusError error;
  const int status = deactivate ? bus_->call(error, nullptr, service, controllerPath, controllerInterface, "Deactivate")
                                : bus_->call(error, nullptr, service, controllerPath, controllerInterface,
                                             "SetCurrentIM", "s", engine.c_str());
  // A silent daemon is said once, by whoever listens for it.
  if (status < 0 && status != -ETIMEDOUT)
    tavrin::Log::info("input method: Fcitx 5 did not select " + engine + ": " + error.text(status));
  if (status < 0) return false;
  look();
  return true;
}

void FcitxInputMethod::afterWhatItHolds(std::function<void()> then) {
  // Its own deadline: a late answer leaves the daemon as it was (not
  // silent); the caller has a patience of its own.
  constexpr uint64_t patience = 4'000'000;
  auto answered = [then](sd_bus_message*, int, const std::string&) { then(); };
  if (bus_->callLater(patience, std::move(answered), service, controllerPath, controllerInterface,
                      "CurrentInputMethod") < 0)
    then();
}

void FcitxInputMethod::selectWhenBack(const std::string& engine) {
  bool deactivate = false;
  {
    std::lock_guard lock(mutex_);
    deactivate = deactivates(engine);
  }
  if (deactivate) {
    bus_->send(service, controllerPath, controllerInterface, "Deactivate");
  } else {
    bus_->send(service, controllerPath, controllerInterface, "SetCurrentIM", "s", engine.c_str());
  }
}

std::optional<bool> FcitxInputMethod::look() {
  auto name = currentName();
  if (!name) return std::nullopt;
  bool unknown = false;
  {
    std::lock_guard lock(mutex_);
    if (current_ == *name) return false;
    current_ = *name;
    unknown = !name->empty() && !languages_.count(*name);
  }
  // An input method added since the list was read.
  if (unknown) readLanguages();
  return true;
}

void FcitxInputMethod::start(Listener listener) {
  auto changed = listener.changed;
  auto gone = listener.gone;
  std::weak_ptr<FcitxInputMethod> weak = weak_from_this();
  bus_->watchLiveness({service, controllerPath, controllerInterface, "CurrentInputMethod", listener.silent, changed});
  bus_->onSignal(std::string("type='signal',sender='") + service + "',interface='" + controllerInterface +
                     "',member='InputMethodGroupsChanged'",
                 [weak](sd_bus_message*) {
                   // Read once for a batch of changes, not once each.
                   if (auto self = weak.lock())
                     self->bus_->defer("InputMethodGroupsChanged", [weak] {
                       if (auto self = weak.lock()) self->readGroup();
                     });
                 });
  auto goneOnce = std::make_shared<std::once_flag>();
  auto wentAway = [gone, goneOnce] { std::call_once(*goneOnce, gone); };
  bus_->onSignal(
      std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") + service + "'",
      [weak, wentAway](sd_bus_message* message) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return;
        if (after && *after) return;
        if (auto self = weak.lock()) {
          std::lock_guard lock(self->mutex_);
          self->stopping_ = true;
          self->wake_.notify_all();
        }
        wentAway();
      });
  bus_->start(wentAway);
  looker_ = std::thread([weak, changed] {
    for (;;) {
      auto self = weak.lock();
      if (!self) return;
      {
        std::unique_lock lock(self->mutex_);
        if (self->wake_.wait_for(lock, std::chrono::duration<double>(lookEvery), [&] { return self->stopping_; }))
          return;
      }
      if (self->look().value_or(false) && changed) changed();
    }
  });
}

}  // namespace platform::linux
