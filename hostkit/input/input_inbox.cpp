#include "hostkit/input/input_inbox.h"

#include <algorithm>
#include <utility>

#include "core/wire_limits.h"

namespace qel {

using tavrin::ClientMessage;
using tavrin::ScrollPhase;

namespace {

double clampedStep(double value) {
  return std::clamp(value, -tavrin::Wire::maxPointerDelta, tavrin::Wire::maxPointerDelta);
}

// Steps inside a gesture (or outside any): their sum means the same. A
// gesture's start and end are events of their own.
bool continues(const std::optional<ScrollPhase>& phase) {
  return !phase || phase == ScrollPhase::changed || phase == ScrollPhase::momentumChanged;
}

size_t textBytes(const ClientMessage& message) {
  const auto* text = message.as<ClientMessage::Text>();
  return text ? text->text.size() : 0;
}

}  // namespace

bool InputInbox::merge(const ClientMessage& message) {
  if (entries_.empty() || !entries_.back()) return false;
  auto& last = entries_.back()->value;
  if (std::holds_alternative<ClientMessage::MoveTo>(message.value)) {
    // An absolute position makes the moves just before it pointless.
    if (!std::holds_alternative<ClientMessage::MoveTo>(last) && !std::holds_alternative<ClientMessage::Move>(last)) {
      return false;
    }
    last = message.value;
    return true;
  }
  if (const auto* move = message.as<ClientMessage::Move>()) {
    auto* previous = std::get_if<ClientMessage::Move>(&last);
    if (!previous) return false;
    previous->dx = clampedStep(previous->dx + move->dx);
    previous->dy = clampedStep(previous->dy + move->dy);
    return true;
  }
  if (const auto* scroll = message.as<ClientMessage::Scroll>()) {
    auto* previous = std::get_if<ClientMessage::Scroll>(&last);
    if (!previous || previous->phase != scroll->phase || !continues(scroll->phase)) return false;
    previous->dx = clampedStep(previous->dx + scroll->dx);
    previous->dy = clampedStep(previous->dy + scroll->dy);
    return true;
  }
  return false;
}

bool InputInbox::push(const ClientMessage& message) {
  std::lock_guard lock(mutex_);
  if (merge(message)) return true;
  const size_t bytes = textBytes(message);
  if (entries_.size() >= maxEntries || textBytes_ + bytes > maxTextBytes) {
    ++dropped_;
    return false;
  }
  textBytes_ += bytes;
  entries_.emplace_back(message);
  return true;
}

void InputInbox::pushRelease() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  textBytes_ = 0;
  entries_.emplace_back(std::nullopt);
}

std::optional<InputInbox::Entry> InputInbox::pop() {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  Entry entry = std::move(entries_.front());
  entries_.pop_front();
  if (entry) textBytes_ -= textBytes(*entry);
  return entry;
}

size_t InputInbox::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

int64_t InputInbox::takeDropped() {
  std::lock_guard lock(mutex_);
  return std::exchange(dropped_, 0);
}

}  // namespace qel
