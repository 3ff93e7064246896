#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/asio_queue.h"
#include "core/clock.h"
#include "hostkit/host_kit.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/environment.h"
#include "tests/support/loopback_link.h"
#include "tests/support/temp_home.h"

namespace tavrin::test {

// The host kit on the real backends and a pool of its own, listening on
// 127.0.0.1 (port chosen by the system) with its files in a temporary home
// and no screen: for benchmarks of what passes over a real socket.
struct LoopbackKit {
  TempHome home;
  std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(4);
  qel::HostKit::Services services;
  std::shared_ptr<qel::HostKit> kit;
  uint16_t port = 0;
  std::string token;

  LoopbackKit() {
    services.queues = qel::HostQueues::make(pool);
    services.clock = std::make_shared<SystemClock>();
    services.environment = std::make_shared<platform::linux::Environment>(home.paths(), ":65004");
    services.port = 0;
    services.allowLocal = true;
    services.makeScreen = [](const qel::HostKit::Parts&) { return std::shared_ptr<qel::ScreenStreaming>(); };
    kit = qel::HostKit::make(services);
    port = startOnLoopback(*kit);
    token = qel::TokenStore(services.environment->keychain()).token().value_or("");
  }
  ~LoopbackKit() {
    kit->stop();
    pool->stop();
  }
  LoopbackKit(const LoopbackKit&) = delete;
  LoopbackKit& operator=(const LoopbackKit&) = delete;
};

}  // namespace tavrin::test
