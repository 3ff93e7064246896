#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/listeners.h"
#include "core/queue.h"
#include "core/queue_check.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/defaults.h"

namespace qel::app {

// A control's two-way tie to one value of a page's state.
template <class T>
struct SettingBinding {
  std::function<T()> get;
  std::function<void(T)> set;
};

// What every settings page's model shares: the page's own state, read from
// the settings and the doors it shows; its listeners, told after every
// published change; the settings entries it follows, so a value written
// anywhere (another window, another part of the host) is read again and
// drawn. `Page` gives `State read() const`. Made (and followed) while the
// app is being made, before the main queue runs; every other call on the
// main queue only.
template <class Page, class State>
class SettingsPageModel : public std::enable_shared_from_this<Page> {
 public:
  using Listener = tavrin::Listeners<>::Listener;

  const State& state() const {
    TAVRIN_ASSERT_ON_QUEUE(main_);
    return state_;
  }
  // Calls `listener` after every published change while the handle is kept.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener) { return listeners_.listen(std::move(listener)); }
  // Reads the state again and publishes it when it differs.
  void reload() {
    TAVRIN_ASSERT_ON_QUEUE(main_);
    auto fresh = page().read();
    if (fresh == state_) return;
    state_ = std::move(fresh);
    listeners_.tell();
  }

 protected:
  explicit SettingsPageModel(tavrin::QueuePtr main) : main_(std::move(main)) {}

  // At make: the first reading, and the entries the page follows.
  template <class... Settings>
  void start(const std::shared_ptr<platform::Defaults>& defaults, const Settings&... followed) {
    (void)defaults;
    state_ = page().read();
    (following_.push_back(followed.follow(defaults, main_,
                                          [weak = this->weak_from_this()](const typename Settings::Value&) {
                                            if (auto held = weak.lock()) held->reload();
                                          })),
     ...);
  }

  // For a field of the state and what writes it: the getter reads the
  // state; the setter moves the field at once (one published change),
  // writes the value and queues a reload, so a change that did not take
  // shows the real value again. Both hold the page weakly.
  template <class T>
  SettingBinding<T> binding(T State::*field, void (Page::*write)(T)) {
    return {[weak = this->weak_from_this(), field] {
              auto held = weak.lock();
              return held ? held->state().*field : State{}.*field;
            },
            [weak = this->weak_from_this(), field, write](T value) {
              auto held = weak.lock();
              if (!held) return;
              TAVRIN_ASSERT_ON_QUEUE(held->main_);
              held->state_.*field = value;
              held->listeners_.tell();
              ((*held).*write)(std::move(value));
              held->queueReload();
            }};
  }

  // A reload on the next turn of the main queue.
  void queueReload() {
    main_->post([weak = this->weak_from_this()] {
      if (auto held = weak.lock()) held->reload();
    });
  }

  const tavrin::QueuePtr& main() const { return main_; }

 private:
  Page& page() { return static_cast<Page&>(*this); }

  tavrin::QueuePtr main_;
  State state_{};
  tavrin::Listeners<> listeners_;
  std::vector<settings::Following> following_;
};

}  // namespace qel::app
