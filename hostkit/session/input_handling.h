#pragma once

namespace tavrin {
struct ClientMessage;
}

namespace qel {

// What the session server asks of the input injector. Both calls come on the
// server queue and must return at once: the injection itself runs on the
// injector's own queue.
class InputHandling {
 public:
  virtual ~InputHandling() = default;
  // One device message of an input kind (move, moveTo, button, dragButton,
  // scroll, key, text, system), and setLayout at activation.
  virtual void handle(const tavrin::ClientMessage& message) = 0;
  // Lets go of every key, modifier and button the injector holds down.
  virtual void releaseAll() = 0;
};

}  // namespace qel
