#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/server_message.h"
#include "hostkit/input/input_source.h"
#include "hostkit/session/session_relays.h"
#include "tests/support/session_harness.h"
#include "tests/support/wait.h"

namespace tavrin::test {

// A device in a session whose server hears the input mode from `sources`,
// wired as the host kit wires it; what the device was told is collected.
class InputModeDevice {
 public:
  explicit InputModeDevice(const std::shared_ptr<platform::InputSources>& sources)
      : relays_(qel::SessionRelays::make(harness_.session)) {
    // Held weakly: a change the sources tell after this device went waits on
    // the harness's timeline, which the relays' session holds in turn, and
    // would keep them all.
    qel::InputSource::watch(sources, harness_.main, [weak = std::weak_ptr(relays_)](bool value) {
      if (auto relays = weak.lock()) relays->setInputJapanese(value);
    });
    relays_->setInputJapanese(qel::InputSource::isJapanese(*sources));
    client_ = harness_.device();
    harness_.fresh(client_);
  }
  ~InputModeDevice() { harness_.stop(); }
  InputModeDevice(const InputModeDevice&) = delete;
  InputModeDevice& operator=(const InputModeDevice&) = delete;

  // Waits until `count` messages were told in all.
  bool hears(size_t count, double seconds) {
    return waitUntil(
        [&] {
          take();
          return said.size() >= count;
        },
        seconds);
  }
  // Takes in what was told so far, forgetting it when `forget`.
  void take(bool forget = false) {
    harness_.timeline->runDue();
    for (auto& text : harness_.fresh(client_)) said.push_back(text);
    if (forget) said.clear();
  }

  const std::string on = SessionHarness::text(ServerMessage::InputJapanese{true});
  const std::string off = SessionHarness::text(ServerMessage::InputJapanese{false});
  std::vector<std::string> said;

 private:
  SessionHarness harness_;
  std::shared_ptr<qel::SessionRelays> relays_;
  decltype(std::declval<SessionHarness&>().device()) client_;
};

}  // namespace tavrin::test
