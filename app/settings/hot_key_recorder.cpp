#include "app/settings/hot_key_recorder.h"

#include "core/queue_check.h"
#include "platform/input_event.h"

namespace qel::app {

namespace {

constexpr uint16_t escapeKeyCode = 53;
// The device-independent modifier bits from Shift upward: Caps Lock alone
// does not make Escape something else.
constexpr uint64_t deviceIndependentModifiers = 0xffff0000;
constexpr uint64_t modifiersAboveCapsLock = deviceIndependentModifiers & ~platform::flag::alphaShift;

}  // namespace

std::shared_ptr<HotKeyRecorder> HotKeyRecorder::make(tavrin::QueuePtr main, Services services, ShelfHotKeyChoice choice,
                                                     std::function<void(bool)> pause,
                                                     std::function<void(const ShelfHotKeyChoice&)> record) {
  return std::shared_ptr<HotKeyRecorder>(
      new HotKeyRecorder(std::move(main), std::move(services), std::move(choice), std::move(pause), std::move(record)));
}

HotKeyRecorder::HotKeyRecorder(tavrin::QueuePtr main, Services services, ShelfHotKeyChoice choice,
                               std::function<void(bool)> pause, std::function<void(const ShelfHotKeyChoice&)> record)
    : main_(std::move(main)),
      services_(std::move(services)),
      choice_(std::move(choice)),
      pause_(std::move(pause)),
      record_(std::move(record)) {}

HotKeyRecorder::~HotKeyRecorder() {
  // Never leave a monitor swallowing keys, nor the hot key paused; nobody
  // is told any more.
  listeners_ = {};
  stop();
}

void HotKeyRecorder::setChoice(ShelfHotKeyChoice choice) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (choice == choice_) return;
  choice_ = std::move(choice);
  notify();
}

std::string HotKeyRecorder::buttonTitle() const { return listening_ ? listeningTitle : choice_.title(); }

std::optional<std::string> HotKeyRecorder::shownHint() const { return listening_ ? hint_ : std::nullopt; }

void HotKeyRecorder::clickMain() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (listening_)
    stop();
  else
    start();
}

void HotKeyRecorder::clickClear() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (record_) record_(ShelfHotKeyChoice::off());
}

void HotKeyRecorder::hidden() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  stop();
}

void HotKeyRecorder::start() {
  listening_ = true;
  hint_.reset();
  if (pause_) pause_(true);
  if (services_.monitor && !monitor_) {
    std::weak_ptr<HotKeyRecorder> weak = weak_from_this();
    monitor_ = services_.monitor->install([weak](const platform::KeyPress& key) {
      if (auto self = weak.lock()) self->handle(key);
    });
  }
  notify();
}

void HotKeyRecorder::stop() {
  const bool wasListening = listening_;
  if (monitor_) {
    if (services_.monitor) services_.monitor->remove(*monitor_);
    monitor_.reset();
  }
  if (listening_) {
    listening_ = false;
    if (pause_) pause_(false);
  }
  if (wasListening) notify();
}

void HotKeyRecorder::handle(const platform::KeyPress& key) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (!listening_) return;
  if (key.keyCode == escapeKeyCode && !(key.flags & modifiersAboveCapsLock)) {
    stop();
    return;
  }
  if (!key.keyCode) {
    // A key this keyboard's vocabulary does not know cannot be recorded.
    if (services_.beep) services_.beep();
    return;
  }
  const KeyDown down{*key.keyCode, key.flags, key.characters};
  if (auto recorded = ShelfHotKeyChoice::recorded(down, services_.layout.get())) {
    // The old hot key is given back before the new one is applied.
    stop();
    if (record_) record_(*recorded);
    return;
  }
  hint_ = hintText;
  if (services_.beep) services_.beep();
  notify();
}

void HotKeyRecorder::notify() { listeners_.tell(); }

}  // namespace qel::app
