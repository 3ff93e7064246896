#include "client/stream_endpoint.h"

#include "core/url.h"

namespace tavrin::client {

std::optional<StreamEndpoint> StreamEndpoint::make(std::string_view host, uint16_t port) {
  if (host.empty() || host.find_first_of("/@?#\\") != std::string_view::npos) return std::nullopt;
  std::string text = "ws://" + std::string(host) + ":" + std::to_string(port) + "/ws";
  const auto url = URL::parse(text);
  if (!url || !url->host || url->userInfo || url->port16() != port || url->path != "/ws" || url->query || url->fragment)
    return std::nullopt;
  std::string dialHost = *url->host;
  if (dialHost.size() >= 2 && dialHost.front() == '[' && dialHost.back() == ']')
    dialHost = dialHost.substr(1, dialHost.size() - 2);
  if (dialHost.empty()) return std::nullopt;
  return StreamEndpoint{std::move(text), std::move(dialHost), port, "/ws"};
}

}  // namespace tavrin::client
