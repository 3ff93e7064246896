#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace tavrin::test {

// Starts a host (the host app or the host kit: anything whose start() hands
// its connection link to a callback) and waits up to 10 s for the link; the
// port it listens on at 127.0.0.1, or 0 when no such link came.
template <class Host>
uint16_t startOnLoopback(Host& host) {
  auto link = std::make_shared<std::promise<std::string>>();
  auto told = std::make_shared<bool>(false);
  host.start([link, told](const std::string& text) {
    if (!std::exchange(*told, true)) link->set_value(text);
  });
  auto announced = link->get_future();
  if (announced.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return 0;
  const std::string text = announced.get();
  const std::string prefix = "corvane://127.0.0.1:";
  if (text.rfind(prefix, 0) != 0) return 0;
  return static_cast<uint16_t>(std::stoi(text.substr(prefix.size())));
}

}  // namespace tavrin::test
