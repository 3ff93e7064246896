#pragma once

#include <memory>

#include "client/shelf_connection.h"
#include "client/shelf_link.h"

namespace tavrin::client {

// The shelf connection as the wake requests' link: its callbacks are the
// link's events, set at start() and cleared at stop().
class ShelfConnectionLink final : public ShelfLink {
 public:
  explicit ShelfConnectionLink(std::shared_ptr<ShelfConnection> connection) : connection_(std::move(connection)) {}
  // Makes links over new shelf connections with `services` (main queue, clock, dialer).
  static ShelfLinkMaker maker(ShelfConnection::Services services);

  void start(Events events) override;
  void stop() override;
  void wake(const std::string& mac) override { connection_->wake(mac); }
  void armWake() override { connection_->armWake(); }

 private:
  std::shared_ptr<ShelfConnection> connection_;
};

}  // namespace tavrin::client
