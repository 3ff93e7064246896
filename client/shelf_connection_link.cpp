#include "client/shelf_connection_link.h"

namespace tavrin::client {
namespace {

ShelfLink::State linkState(ShelfConnection::State state) {
  switch (state) {
    case ShelfConnection::State::connecting:
      return ShelfLink::State::connecting;
    case ShelfConnection::State::live:
      return ShelfLink::State::live;
    case ShelfConnection::State::unreachable:
      return ShelfLink::State::unreachable;
    case ShelfConnection::State::refused:
      break;
  }
  return ShelfLink::State::refused;
}

}  // namespace

ShelfLinkMaker ShelfConnectionLink::maker(ShelfConnection::Services services) {
  return [services](const ConnectionTarget& target) -> std::shared_ptr<ShelfLink> {
    return std::make_shared<ShelfConnectionLink>(ShelfConnection::make(services, target));
  };
}

void ShelfConnectionLink::start(Events events) {
  connection_->onWoke = std::move(events.woke);
  connection_->onArmed = std::move(events.armed);
  if (events.state) {
    connection_->onState = [state = std::move(events.state)](ShelfConnection::State value) { state(linkState(value)); };
  }
  connection_->start();
}

void ShelfConnectionLink::stop() {
  connection_->onWoke = nullptr;
  connection_->onArmed = nullptr;
  connection_->onState = nullptr;
  connection_->stop();
}

}  // namespace tavrin::client
