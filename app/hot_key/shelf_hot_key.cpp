#include "app/hot_key/shelf_hot_key.h"

#include "core/log.h"
#include "core/queue_check.h"

namespace qel::app {

std::shared_ptr<ShelfHotKey> ShelfHotKey::make(tavrin::QueuePtr main, std::shared_ptr<platform::GlobalHotKey> key,
                                               std::function<void()> pressed) {
  auto made = std::shared_ptr<ShelfHotKey>(new ShelfHotKey(std::move(main), std::move(key), std::move(pressed)));
  made->key_->setOnPress([weak = std::weak_ptr<ShelfHotKey>(made), queue = made->main_] {
    queue->post([weak] {
      auto self = weak.lock();
      if (self && self->pressed_) self->pressed_();
    });
  });
  return made;
}

// The two reads go unchecked: the settings page reads them once as the
// application is made, which may be before the main queue runs; every
// change to them is checked.
const ShelfHotKeyChoice& ShelfHotKey::current() const { return current_; }

bool ShelfHotKey::taken() const { return taken_; }

bool ShelfHotKey::registerChoice(const ShelfHotKeyChoice& choice) {
  unregister();
  current_ = choice;
  taken_ = false;
  if (choice.isOff()) return true;
  const int status = key_->grab(*choice.keyCode, choice.modifiers);
  if (status == platform::GlobalHotKey::grabbed) {
    registered_ = true;
    return true;
  }
  taken_ = true;
  tavrin::Log::info("shelf hot key " + choice.title() + " is taken (" + std::to_string(status) + ")");
  return false;
}

void ShelfHotKey::unregister() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (!registered_) return;
  key_->release();
  registered_ = false;
}

void ShelfHotKey::follow(const std::shared_ptr<platform::Defaults>& defaults) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  auto apply = [weak = weak_from_this(), held = std::weak_ptr<platform::Defaults>(defaults)] {
    auto self = weak.lock();
    auto settings = held.lock();
    if (self) self->registerChoice(ShelfHotKeyChoice::saved(settings.get()));
  };
  apply();
  following_ = settings::shelfHotKeyCombo.follow(defaults, main_, [apply](auto&&) { apply(); });
}

}  // namespace qel::app
