#include "hostkit/input/input_injector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <variant>

#include "core/client_message.h"
#include "core/log.h"
#include "hostkit/input/event_flags.h"
#include "hostkit/input/typed_text.h"
#include "platform/input_event.h"

namespace qel {

using platform::EventKind;
using platform::InputEvent;
using platform::MouseButton;
using platform::Point;
using tavrin::ClientMessage;
using tavrin::KeyboardLayoutKind;
using tavrin::ScrollPhase;

namespace {

constexpr uint16_t returnKey = 36;
constexpr uint16_t tabKey = 48;

// The scroll-phase and momentum-phase numbers of each gesture phase.
std::pair<int, int> phaseFields(ScrollPhase phase) {
  switch (phase) {
    case ScrollPhase::mayBegin:
      return {32, 0};
    case ScrollPhase::began:
      return {1, 0};
    case ScrollPhase::changed:
      return {4, 0};
    case ScrollPhase::ended:
      return {8, 0};
    case ScrollPhase::cancelled:
      return {16, 0};
    case ScrollPhase::momentumBegan:
      return {0, 1};
    case ScrollPhase::momentumChanged:
      return {0, 2};
    case ScrollPhase::momentumEnded:
      return {0, 3};
  }
  return {0, 0};
}

InputEvent keyEvent(EventKind kind, uint16_t code, uint64_t flags, std::optional<uint32_t> keyboardType) {
  InputEvent event;
  event.kind = kind;
  event.keyCode = code;
  event.flags = flags;
  event.keyboardType = keyboardType;
  return event;
}

}  // namespace

InputInjector::InputInjector(Services services) : services_(std::move(services)), keyboardTypes_(services_.keyboards) {}

void InputInjector::handle(const ClientMessage& message) {
  inbox_.push(message);
  scheduleDrain();
}

void InputInjector::releaseAll() {
  // A text still waiting for its source switch sees this and types nothing.
  ++releases_;
  inbox_.pushRelease();
  std::weak_ptr<InputInjector> weak = weak_from_this();
  services_.queue->post([weak] {
    if (auto self = weak.lock()) self->dropSpaced();
  });
  scheduleDrain();
}

void InputInjector::scheduleDrain() {
  {
    std::lock_guard lock(drainMutex_);
    if (drainPosted_) return;
    drainPosted_ = true;
  }
  std::weak_ptr<InputInjector> weak = weak_from_this();
  services_.queue->post([weak] {
    if (auto self = weak.lock()) self->drain();
  });
}

void InputInjector::drain() {
  // A handful at a time: a queue handler stays short, so a stopping
  // process never waits behind a flood.
  constexpr int batch = 64;
  for (int i = 0; i < batch; ++i) {
    if (typing_) return;  // finishTyping drains again; the posted flag stays set
    auto entry = inbox_.pop();
    if (!entry) {
      {
        std::lock_guard lock(drainMutex_);
        drainPosted_ = false;
      }
      // A message that came after the pop and before the flag was cleared
      // found it set and posted nothing.
      if (inbox_.size() > 0) scheduleDrain();
      break;
    }
    if (*entry) {
      process(**entry);
    } else {
      releaseEverything();
    }
  }
  dropped_ += inbox_.takeDropped();
  if (dropped_ > 0 && now() - droppedReportedAt_ >= 1) {
    tavrin::Log::info("input: " + std::to_string(dropped_) + " events dropped, more came than could be posted");
    droppedReportedAt_ = now();
    dropped_ = 0;
  }
  std::lock_guard lock(drainMutex_);
  if (!drainPosted_ || typing_) return;
  std::weak_ptr<InputInjector> weak = weak_from_this();
  services_.queue->post([weak] {
    if (auto self = weak.lock()) self->drain();
  });
}

void InputInjector::process(const ClientMessage& message) {
  const auto& value = message.value;
  if (auto* m = std::get_if<ClientMessage::Move>(&value)) {
    Point from = pointerLocation();
    postMove(clampedToShownDisplay({from.x + m->dx, from.y + m->dy}), from);
  } else if (auto* m = std::get_if<ClientMessage::MoveTo>(&value)) {
    tavrin::Rect r = shownBounds();
    Point to = clampedToShownDisplay({r.minX() + r.width * m->x, r.minY() + r.height * m->y});
    postMove(to, pointerLocation());
  } else if (auto* m = std::get_if<ClientMessage::Button>(&value)) {
    button(m->right ? MouseButton::right : MouseButton::left, m->down, EventFlags::ofModifiers(m->modifiers.rawValue),
           false);
  } else if (auto* m = std::get_if<ClientMessage::DragButton>(&value)) {
    button(MouseButton::left, m->down, EventFlags::ofModifiers(m->modifiers.rawValue), true);
  } else if (auto* m = std::get_if<ClientMessage::Scroll>(&value)) {
    scroll(m->dx, m->dy, m->phase);
  } else if (auto* m = std::get_if<ClientMessage::Key>(&value)) {
    const auto extra = EventFlags::ofModifiers(m->modifiers.rawValue);
    if (m->down && !EventFlags::isModifierKey(m->code)) {
      auto press = [this, code = m->code, repeat = m->isRepeat, extra] { key(code, true, repeat, extra); };
      if (keyNeedsBorrowedSource(m->code, extra)) {
        pressWithBorrowedSource(std::move(press));
      } else if (!postSpaced({std::move(press)}, [this] { finishTyping(); })) {
        typing_ = true;
      }
    } else {
      key(m->code, m->down, m->isRepeat, extra);
    }
  } else if (auto* m = std::get_if<ClientMessage::Text>(&value)) {
    type(m->text);
  } else if (auto* m = std::get_if<ClientMessage::SetLayout>(&value)) {
    setLayout(m->layout);
  } else if (auto* m = std::get_if<ClientMessage::System>(&value)) {
    if (services_.systemAction) services_.systemAction(m->action, spaces_);
  }
}

uint64_t InputInjector::heldFlags() const { return EventFlags::held(capsLock_, heldModifierKeys_); }

// MARK: pointer, buttons and scrolls

Point InputInjector::pointerLocation() {
  if (lastPosted_ && now() - lastPostedAt_ < postedPointAuthority) return *lastPosted_;
  if (auto p = services_.poster->pointerLocation()) return *p;
  return lastPosted_.value_or(Point{});
}

tavrin::Rect InputInjector::shownBounds() const {
  return services_.shownBounds ? services_.shownBounds() : tavrin::Rect{};
}

Point InputInjector::clampedToShownDisplay(Point p) const {
  tavrin::Rect r = shownBounds();
  if (!(r.width > 0) || !(r.height > 0)) return p;
  return {std::min(std::max(p.x, r.minX()), r.maxX() - 1), std::min(std::max(p.y, r.minY()), r.maxY() - 1)};
}

void InputInjector::postMove(Point to, Point from) {
  InputEvent event;
  event.kind = EventKind::mouseMoved;
  if (buttonHeld_) {
    switch (*buttonHeld_) {
      case MouseButton::left:
        event.kind = EventKind::leftMouseDragged;
        break;
      case MouseButton::right:
        event.kind = EventKind::rightMouseDragged;
        break;
      case MouseButton::centre:
        event.kind = EventKind::otherMouseDragged;
        break;
    }
  }
  event.button = buttonHeld_.value_or(MouseButton::left);
  event.location = to;
  event.deltaX = int64_t(std::round(to.x - from.x));
  event.deltaY = int64_t(std::round(to.y - from.y));
  event.flags = heldFlags();
  post(event);
  lastPosted_ = to;
  lastPostedAt_ = now();
}

void InputInjector::button(MouseButton b, bool down, uint64_t extra, bool fresh) {
  Point at = pointerLocation();
  double t = now();
  InputEvent event;
  if (down) {
    clicks_.press(b, at, t, services_.poster->doubleClickInterval(), fresh);
    buttonHeld_ = b;
    event.kind = b == MouseButton::right ? EventKind::rightMouseDown : EventKind::leftMouseDown;
  } else {
    if (buttonHeld_ == b) buttonHeld_.reset();
    event.kind = b == MouseButton::right ? EventKind::rightMouseUp : EventKind::leftMouseUp;
  }
  event.location = at;
  event.button = b;
  event.clickState = clicks_.count();
  event.flags = extra | heldFlags();
  post(event);
  lastPosted_ = at;
  lastPostedAt_ = t;
}

void InputInjector::scroll(double dx, double dy, std::optional<ScrollPhase> phase) {
  bool starts = phase == ScrollPhase::mayBegin || phase == ScrollPhase::began || phase == ScrollPhase::momentumBegan;
  double sx = dx + (starts ? 0 : scrollRemainderX_);
  double sy = dy + (starts ? 0 : scrollRemainderY_);
  double ix = std::trunc(sx);
  double iy = std::trunc(sy);
  scrollRemainderX_ = sx - ix;
  scrollRemainderY_ = sy - iy;
  // Inside a gesture (or without one) a step below a pixel waits for more;
  // a gesture's start and end always go out, even without movement.
  bool quiet = !phase || phase == ScrollPhase::changed || phase == ScrollPhase::momentumChanged;
  if (ix == 0 && iy == 0 && quiet) return;

  InputEvent event;
  event.kind = EventKind::scrollWheel;
  event.wheelY = int32_t(iy);
  event.wheelX = int32_t(ix);
  if (phase) {
    event.continuous = true;
    std::tie(event.scrollPhase, event.momentumPhase) = phaseFields(*phase);
  }
  event.flags = heldFlags();
  post(event);
}

// MARK: keys, text and keyboard type

void InputInjector::key(uint16_t code, bool down, bool isRepeat, uint64_t extra) {
  if (EventFlags::isModifierKey(code)) {
    if (code == EventFlags::capsLockKey) {
      if (!down) return;
      capsLock_ = !capsLock_;
    } else if (down) {
      heldModifierKeys_.insert(code);
    } else {
      heldModifierKeys_.erase(code);
    }
    post(keyEvent(EventKind::flagsChanged, code, heldFlags(), keyType_));
    return;
  }
  auto event = keyEvent(down ? EventKind::keyDown : EventKind::keyUp, code,
                        extra | heldFlags() | EventFlags::ofNavigationKey(code), keyType_);
  event.autorepeat = down && isRepeat;
  if (!post(event)) return;
  if (down) {
    heldKeys_.insert(code);
  } else {
    heldKeys_.erase(code);
  }
}

void InputInjector::type(const std::string& text) {
  if (text.empty()) return;
  // A source that reads keys through a layout of its own loses every
  // character its layout lacks: any text goes out under the ASCII-capable one.
  const bool mayNeedSwitch =
      TypedText::needsASCII(text) || (TypedText::typesCharacters(text) && services_.inputSources &&
                                      services_.inputSources->readsKeysThroughOwnLayout());
  if (!mayNeedSwitch || !services_.main || !services_.inputSources) {
    if (!postSpaced(typedKeys(text), [this] { finishTyping(); })) typing_ = true;
    return;
  }
  withASCIISource([this, text](std::optional<std::string> previous, bool deviceWent) {
    auto restore = [this, previous] {
      if (previous) {
        switchBackAfterKeys(*previous);
      } else {
        finishTyping();
      }
    };
    // The device went during the switch: the source goes back untyped.
    if (deviceWent || postSpaced(typedKeys(text), restore)) restore();
  });
}

void InputInjector::withASCIISource(std::function<void(std::optional<std::string>, bool)> then) {
  // The input source is asked for and switched on the main queue. Until the
  // keys are typed and the source restored, later work waits in the backlog.
  typing_ = true;
  std::weak_ptr<InputInjector> weak = weak_from_this();
  const uint64_t releases = releases_;
  services_.main->post([weak, then = std::move(then), releases] {
    auto self = weak.lock();
    if (!self) return;
    // The device went while the keys waited for the main queue: nothing is
    // switched and nothing typed.
    if (self->releases_ != releases) {
      self->services_.queue->post([weak] {
        if (auto self = weak.lock()) self->finishTyping();
      });
      return;
    }
    auto previous = self->switchToASCIISource();
    auto afterSwitch = [weak, then, previous, releases] {
      auto self = weak.lock();
      if (!self) return;
      // The method is asked to catch up with the keys typed under the source
      // switched to, and only those.
      if (previous) self->keysSinceHandled_ = 0;
      then(previous, self->releases_ != releases);
    };
    if (previous) {
      self->services_.queue->postAfter(sourceSwitchPause, std::move(afterSwitch));
    } else {
      self->services_.queue->post(std::move(afterSwitch));
    }
  });
}

void InputInjector::finishTyping() {
  typing_ = false;
  drain();
}

void InputInjector::switchBackAfterKeys(std::string previous) {
  // The last key is still on its round trip through the method; the source
  // goes back once the program has read it, the method has had time to
  // answer, and the method shows that it has handled every key before: a
  // program hands keys on as it reads them, and a method that lags behind
  // would read the rest through the user's source.
  std::weak_ptr<InputInjector> weak = weak_from_this();
  whenKeysRead([weak, previous] {
    auto self = weak.lock();
    if (!self) return;
    const double settle = sourceSwitchPause + self->keyRoundTrip();
    self->services_.queue->postAfter(settle, [weak, previous] {
      auto self = weak.lock();
      if (!self) return;
      self->whenKeysHandled([weak, previous] {
        auto self = weak.lock();
        if (!self) return;
        self->services_.main->post([weak, previous] {
          auto self = weak.lock();
          if (!self) return;
          // A failed restore is not reported: the user can switch back.
          self->services_.inputSources->select(previous);
          self->services_.queue->post([weak] {
            if (auto self = weak.lock()) self->finishTyping();
          });
        });
      });
    });
  });
}

void InputInjector::whenKeysHandled(std::function<void()> then) {
  const size_t keys = std::exchange(keysSinceHandled_, 0);
  // Whichever comes first, the method's answer or the end of patience, goes
  // on; both run on the queue. The answer may come on any thread and holds
  // only the queue, never the injector.
  struct Wait {
    bool done = false;
    tavrin::TaskHandle patience;
    std::function<void()> then;
  };
  auto wait = std::make_shared<Wait>();
  wait->then = std::move(then);
  auto once = [wait] {
    if (std::exchange(wait->done, true)) return;
    wait->patience.cancel();
    std::exchange(wait->then, nullptr)();
  };
  wait->patience = services_.queue->postAfter(keysHandledPatience, once);
  services_.inputSources->whenKeysHandled(keys, [queue = services_.queue, once] { queue->post(once); });
}

bool InputInjector::keyNeedsBorrowedSource(uint16_t code, uint64_t extra) {
  if (!services_.main || !services_.inputSources) return false;
  // Keys that type no character pass such a layout as they are, and so do
  // shortcuts with control, which the method leaves to the program.
  constexpr std::array<uint16_t, 7> noCharacter{returnKey, tabKey, 51, 53, 76, 102, 104};
  if (std::find(noCharacter.begin(), noCharacter.end(), code) != noCharacter.end() || EventFlags::isArrowKey(code) ||
      EventFlags::isFunctionKey(code))
    return false;
  if ((extra | heldFlags()) & platform::flag::control) return false;
  return keysBorrowedFrom_ || services_.inputSources->readsKeysThroughOwnLayout();
}

void InputInjector::pressWithBorrowedSource(std::function<void()> press) {
  if (keysBorrowedFrom_) {
    lastBorrowedKeyAt_ = now();
    if (!postSpaced({std::move(press)}, [this] { finishTyping(); })) typing_ = true;
    return;
  }
  withASCIISource([this, press = std::move(press)](std::optional<std::string> previous, bool deviceWent) {
    if (previous) {
      keysBorrowedFrom_ = previous;
      lastBorrowedKeyAt_ = now();
      giveBackWhenQuiet(borrowEpoch_);
    }
    // The device went during the switch: the source goes back unpressed.
    if (deviceWent) return giveBackSource();
    if (postSpaced({press}, [this] { finishTyping(); })) finishTyping();
  });
}

void InputInjector::giveBackWhenQuiet(uint64_t epoch) {
  std::weak_ptr<InputInjector> weak = weak_from_this();
  // A key or a text under way is waited for too, looked at again shortly.
  const double wait = std::max(lastBorrowedKeyAt_ + keysBorrowHold - now(), typing_ ? sourceSwitchPause : 0.0);
  services_.queue->postAfter(wait, [weak, epoch] {
    auto self = weak.lock();
    if (!self || epoch != self->borrowEpoch_ || !self->keysBorrowedFrom_) return;
    if (self->typing_ || self->now() < self->lastBorrowedKeyAt_ + keysBorrowHold) return self->giveBackWhenQuiet(epoch);
    self->typing_ = true;
    self->giveBackSource();
  });
}

void InputInjector::giveBackSource() {
  // Called with typing_ set: later input waits until the user's source is back.
  ++borrowEpoch_;
  auto previous = std::exchange(keysBorrowedFrom_, std::nullopt);
  if (previous) {
    switchBackAfterKeys(*previous);
  } else {
    finishTyping();
  }
}

std::optional<std::string> InputInjector::switchToASCIISource() {
  auto& sources = *services_.inputSources;
  auto current = sources.current();
  if (!current || current->asciiCapable == true) return std::nullopt;
  auto ascii = sources.currentASCIICapable();
  if (!ascii) return std::nullopt;
  if (sources.select(ascii->identifier) != 0) return std::nullopt;
  return current->identifier;
}

double InputInjector::keyRoundTrip() const {
  return services_.inputSources ? services_.inputSources->keyRoundTrip() : 0;
}

bool InputInjector::postSpaced(std::deque<std::function<void()>> keys, std::function<void()> then) {
  spaced_ = std::move(keys);
  afterSpaced_ = std::move(then);
  const uint64_t epoch = spacedEpoch_;
  postNextSpaced(epoch);
  if (!spaced_.empty()) return false;
  afterSpaced_ = nullptr;
  return true;
}

void InputInjector::postNextSpaced(uint64_t epoch) {
  if (epoch != spacedEpoch_) return;
  while (!spaced_.empty()) {
    const double held = services_.inputSources ? services_.inputSources->keysHeld() : 0;
    double wait = std::max(nextKeyAt_ - now(), held);
    if (wait <= 0 && !keysReadOrOverdue()) wait = keyReadPoll;
    if (wait > 0) {
      std::weak_ptr<InputInjector> weak = weak_from_this();
      services_.queue->postAfter(wait, [weak, epoch] {
        auto self = weak.lock();
        if (!self || epoch != self->spacedEpoch_) return;
        self->postNextSpaced(epoch);
        // Called back from here only: a run that ends at once tells its caller.
        if (self->spaced_.empty()) {
          if (auto then = std::exchange(self->afterSpaced_, nullptr)) then();
        }
      });
      return;
    }
    auto post = std::move(spaced_.front());
    spaced_.pop_front();
    post();
    ++keysSinceHandled_;
    lastKeyAt_ = now();
    nextKeyAt_ = lastKeyAt_ + keyRoundTrip();
    // Asked at once, so that the program is asked while the pace runs.
    if (keyRoundTrip() > 0) services_.poster->keysTakenIn();
  }
}

bool InputInjector::keysReadOrOverdue() {
  // Without an input method a program takes its keys in as they come.
  if (keyRoundTrip() <= 0 || services_.poster->keysTakenIn()) return true;
  if (now() - lastKeyAt_ < keyReadPatience) return false;
  services_.poster->keysOverdue();
  return true;
}

void InputInjector::whenKeysRead(std::function<void()> then) {
  if (keysReadOrOverdue()) return then();
  std::weak_ptr<InputInjector> weak = weak_from_this();
  services_.queue->postAfter(keyReadPoll, [weak, then = std::move(then)] {
    if (auto self = weak.lock()) self->whenKeysRead(then);
  });
}

void InputInjector::dropSpaced() {
  if (spaced_.empty()) return;
  spaced_.clear();
  ++spacedEpoch_;
  if (auto then = std::exchange(afterSpaced_, nullptr)) then();
}

std::deque<std::function<void()>> InputInjector::typedKeys(const std::string& text) {
  // Typed text carries no modifier flags and goes out under the system's own
  // keyboard, whatever is held and whatever layout was chosen. Through an
  // input method each character is a key of its own, spaced like keys.
  std::deque<std::function<void()>> keys;
  const size_t units = keyRoundTrip() > 0 ? 1 : TypedText::chunkUnits;
  for (const auto& piece : TypedText::pieces(text, units)) {
    if (piece.kind == TypedPiece::Kind::chunk) {
      keys.push_back([this, text = piece.text] {
        auto down = keyEvent(EventKind::keyDown, 0, 0, std::nullopt);
        down.text = text;
        post(down);
        auto up = down;
        up.kind = EventKind::keyUp;
        post(up);
      });
    } else {
      const uint16_t code = piece.kind == TypedPiece::Kind::returnKey ? returnKey : tabKey;
      keys.push_back([this, code] {
        post(keyEvent(EventKind::keyDown, code, 0, std::nullopt));
        post(keyEvent(EventKind::keyUp, code, 0, std::nullopt));
      });
    }
  }
  return keys;
}

void InputInjector::setLayout(std::optional<KeyboardLayoutKind> kind) {
  if (!kind) {
    keyType_.reset();
    missingLayout_.reset();
    return;
  }
  auto wanted = *kind == KeyboardLayoutKind::jis ? KeyboardTypes::Layout::jis : KeyboardTypes::Layout::ansi;
  uint32_t own = keyboardTypes_.current();
  if (keyboardTypes_.layout(own) == wanted) {
    // The own type, named: where the computer's keyboard follows its layout,
    // the device's kind must hold after the layout changes.
    keyType_ = own;
    missingLayout_.reset();
    return;
  }
  if (auto type = keyboardTypes_.closest(own, wanted)) {
    keyType_ = *type;
    missingLayout_.reset();
    return;
  }
  keyType_.reset();
  // Written once per change of layout, however often the device asks.
  if (std::exchange(missingLayout_, kind) == kind) return;
  layoutLine_.write(std::string("no ") + (*kind == KeyboardLayoutKind::jis ? "jis" : "us") +
                    " keyboard type available; using this computer's own");
}

// MARK: release

void InputInjector::releaseEverything() {
  for (auto code : heldKeys_) {
    post(keyEvent(EventKind::keyUp, code, EventFlags::ofNavigationKey(code), keyType_));
  }
  heldKeys_.clear();

  auto modifiers = std::exchange(heldModifierKeys_, {});
  capsLock_ = false;
  for (auto code : modifiers) post(keyEvent(EventKind::flagsChanged, code, heldFlags(), keyType_));

  if (buttonHeld_) {
    Point at = pointerLocation();
    double t = now();
    MouseButton b = *buttonHeld_;
    buttonHeld_.reset();
    InputEvent event;
    event.kind = b == MouseButton::right ? EventKind::rightMouseUp : EventKind::leftMouseUp;
    event.location = at;
    event.button = b;
    event.clickState = clicks_.count();
    event.flags = heldFlags();
    post(event);
    lastPosted_ = at;
    lastPostedAt_ = t;
  }
  buttonHeld_.reset();
  scrollRemainderX_ = 0;
  scrollRemainderY_ = 0;
  services_.poster->deviceLeft();

  // The user's source comes back with the device's going; later input waits.
  if (keysBorrowedFrom_) {
    typing_ = true;
    giveBackSource();
  }
}

// MARK: static readers

std::optional<Point> InputInjector::normalizedCursor(std::optional<Point> location, const tavrin::Rect& shown) {
  if (!location) return std::nullopt;
  if (!(shown.width > 0) || !(shown.height > 0)) return std::nullopt;
  double x = (location->x - shown.minX()) / shown.width;
  double y = (location->y - shown.minY()) / shown.height;
  return Point{std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

KeyboardLayoutKind InputInjector::physicalKeyboard(const std::shared_ptr<platform::KeyboardHardware>& keyboards) {
  KeyboardTypes types(keyboards);
  return types.layout(types.current()) == KeyboardTypes::Layout::jis ? KeyboardLayoutKind::jis : KeyboardLayoutKind::us;
}

}  // namespace qel
