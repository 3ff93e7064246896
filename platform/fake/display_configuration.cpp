#include "platform/fake/display_configuration.h"

#include <algorithm>

namespace platform::fake {

namespace {
std::string size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
}  // namespace

struct DisplayConfiguration::State {
  struct Modes {
    std::vector<DisplayMode> list;
    std::optional<DisplayMode> current;
    std::optional<DisplayMode> permanent;
  };
  struct Virtual {
    std::optional<VirtualDisplaySettings> settings;
    bool online = false;
  };

  explicit State(std::shared_ptr<DisplayServices> d) : displays(std::move(d)) {}

  void note(std::string call) { calls.push_back(std::move(call)); }
  void goOnline(DisplayID id) {
    auto found = virtuals.find(id);
    if (found == virtuals.end() || found->second.online) return;
    found->second.online = true;
    displays->add({id, {}, false, 0});
  }
  void release(DisplayID id) {
    virtuals.erase(id);
    modes.erase(id);
    displays->remove(id);
    note("released " + std::to_string(id));
  }

  std::shared_ptr<DisplayServices> displays;
  std::mutex mutex;
  Script script;
  std::map<DisplayID, Modes> modes;
  std::map<DisplayID, Virtual> virtuals;
  DisplayID nextID = 1000;
  std::optional<VirtualDisplayDescriptor> descriptor;
  std::vector<std::string> calls;
};

namespace {

using State = DisplayConfiguration::State;

class FakeVirtualDisplay final : public VirtualDisplayObject {
 public:
  FakeVirtualDisplay(std::shared_ptr<State> state, DisplayID id) : state_(std::move(state)), id_(id) {}
  ~FakeVirtualDisplay() override {
    std::lock_guard lock(state_->mutex);
    if (id_ != 0) state_->release(id_);
  }
  DisplayID displayID() const override { return id_; }
  bool applySettings(const VirtualDisplaySettings& settings) override {
    std::lock_guard lock(state_->mutex);
    state_->note("settings " + std::to_string(id_));
    if (state_->script.refuseSettings) return false;
    state_->virtuals[id_].settings = settings;
    // Each mode comes as a Retina mode and as its low-resolution duplicate.
    auto& modes = state_->modes[id_];
    modes.list.clear();
    for (const auto& m : settings.modes) {
      const int scale = settings.hiDPI ? 2 : 1;
      modes.list.push_back(
          {m.width, m.height, m.width * scale, m.height * scale, m.refreshRate, true, modes.list.size() + 1});
      if (settings.hiDPI)
        modes.list.push_back({m.width, m.height, m.width, m.height, m.refreshRate, true, modes.list.size() + 1});
    }
    modes.current = modes.list.empty() ? std::nullopt : std::optional(modes.list.front());
    return true;
  }

 private:
  std::shared_ptr<State> state_;
  DisplayID id_;
};

class FakeTransaction final : public DisplayConfigTransaction {
 public:
  explicit FakeTransaction(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~FakeTransaction() override {
    if (!finished_) cancel();
  }
  int configureMode(DisplayID display, const DisplayMode& mode) override {
    std::lock_guard lock(state_->mutex);
    state_->note("mode " + std::to_string(display) + " " + size(mode.width, mode.height) + " px " +
                 std::to_string(mode.pixelWidth));
    if (state_->script.refuseMode || !state_->modes.count(display)) return 1000;
    modes_.emplace_back(display, mode);
    return 0;
  }
  int configureMirror(DisplayID display, DisplayID source) override {
    std::lock_guard lock(state_->mutex);
    state_->note("mirror " + std::to_string(display) + " onto " + std::to_string(source));
    if (state_->script.refuseMirror) return 1001;
    mirrors_.emplace_back(display, source);
    return 0;
  }
  int complete(ConfigureOption option) override {
    finished_ = true;
    std::lock_guard lock(state_->mutex);
    state_->note("complete " + std::to_string(static_cast<int>(option)));
    if (state_->script.completeFails) return 1002;
    for (const auto& [display, mode] : modes_) {
      auto& entry = state_->modes[display];
      if (!entry.permanent) entry.permanent = entry.current;
      entry.current = mode;
    }
    for (const auto& [display, source] : mirrors_) {
      state_->displays->setMirrors(display, source);
      auto v = state_->virtuals.find(source);
      if (v != state_->virtuals.end() && state_->script.mirrorDropsRetina) {
        auto& entry = state_->modes[source];
        for (const auto& m : entry.list)
          if (m.pixelWidth == m.width) entry.current = m;
      }
    }
    return 0;
  }
  void cancel() override {
    finished_ = true;
    std::lock_guard lock(state_->mutex);
    state_->note("cancel");
  }

 private:
  std::shared_ptr<State> state_;
  std::vector<std::pair<DisplayID, DisplayMode>> modes_;
  std::vector<std::pair<DisplayID, DisplayID>> mirrors_;
  bool finished_ = false;
};

}  // namespace

DisplayConfiguration::DisplayConfiguration(std::shared_ptr<DisplayServices> displays)
    : state_(std::make_shared<State>(std::move(displays))) {}

DisplayConfiguration::~DisplayConfiguration() = default;

void DisplayConfiguration::update(const std::function<void(Script&)>& change) {
  std::lock_guard lock(state_->mutex);
  change(state_->script);
}

void DisplayConfiguration::setModes(DisplayID display, std::vector<DisplayMode> modes, size_t current) {
  std::lock_guard lock(state_->mutex);
  auto& entry = state_->modes[display];
  entry.list = std::move(modes);
  entry.current = current < entry.list.size() ? std::optional(entry.list[current]) : std::nullopt;
  entry.permanent.reset();
}

void DisplayConfiguration::bringOnline(DisplayID id) {
  std::lock_guard lock(state_->mutex);
  state_->goOnline(id);
}

std::vector<std::string> DisplayConfiguration::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

void DisplayConfiguration::clearCalls() {
  std::lock_guard lock(state_->mutex);
  state_->calls.clear();
}

std::vector<DisplayID> DisplayConfiguration::virtualDisplays() const {
  std::lock_guard lock(state_->mutex);
  std::vector<DisplayID> ids;
  for (const auto& [id, v] : state_->virtuals) ids.push_back(id);
  return ids;
}

std::optional<VirtualDisplaySettings> DisplayConfiguration::settingsOf(DisplayID id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->virtuals.find(id);
  return found == state_->virtuals.end() ? std::nullopt : found->second.settings;
}

std::optional<VirtualDisplayDescriptor> DisplayConfiguration::lastDescriptor() const {
  std::lock_guard lock(state_->mutex);
  return state_->descriptor;
}

bool DisplayConfiguration::changesModes() {
  std::lock_guard lock(state_->mutex);
  return !state_->script.fixedModes;
}

bool DisplayConfiguration::hasClass(const std::string& className) {
  std::lock_guard lock(state_->mutex);
  return !state_->script.missingClasses.count(className);
}

bool DisplayConfiguration::answers(const std::string& className, const std::string& selector) {
  std::lock_guard lock(state_->mutex);
  return !state_->script.missingClasses.count(className) &&
         !state_->script.missingSelectors.count({className, selector});
}

std::unique_ptr<VirtualDisplayObject> DisplayConfiguration::makeVirtualDisplay(
    const VirtualDisplayDescriptor& descriptor) {
  std::lock_guard lock(state_->mutex);
  state_->descriptor = descriptor;
  if (state_->script.noDisplayID) {
    state_->note("made 0");
    return std::make_unique<FakeVirtualDisplay>(state_, 0);
  }
  const DisplayID id = state_->nextID++;
  state_->note("made " + std::to_string(id));
  state_->virtuals[id] = {};
  const auto& script = state_->script;
  if (script.online == Online::atOnce) {
    state_->goOnline(id);
  } else if (script.online == Online::after && script.queue) {
    std::weak_ptr<State> weak = state_;
    script.queue->postAfter(script.onlineAfter, [weak, id] {
      if (auto state = weak.lock()) {
        std::lock_guard lock(state->mutex);
        state->goOnline(id);
      }
    });
  }
  return std::make_unique<FakeVirtualDisplay>(state_, id);
}

std::vector<DisplayMode> DisplayConfiguration::modes(DisplayID display) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->modes.find(display);
  return found == state_->modes.end() ? std::vector<DisplayMode>{} : found->second.list;
}

std::optional<DisplayMode> DisplayConfiguration::currentMode(DisplayID display) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->modes.find(display);
  return found == state_->modes.end() ? std::nullopt : found->second.current;
}

std::unique_ptr<DisplayConfigTransaction> DisplayConfiguration::begin() {
  std::lock_guard lock(state_->mutex);
  state_->note("begin");
  if (state_->script.beginFails) return nullptr;
  return std::make_unique<FakeTransaction>(state_);
}

void DisplayConfiguration::restorePermanentConfiguration() {
  std::lock_guard lock(state_->mutex);
  state_->note("restore");
  for (auto& [id, entry] : state_->modes) {
    if (entry.permanent) entry.current = *entry.permanent;
    entry.permanent.reset();
  }
}

}  // namespace platform::fake
