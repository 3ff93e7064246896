#pragma once

#include <memory>

#include "hostkit/api/host_kit.h"
#include "hostkit/host_kit.h"

namespace tavrin::test {

// What no door shows of a kit, for the few tests that check how the kit
// wired its parts (which the application never needs to see).
struct HostKitInspector {
  static qel::HostKit& of(qel::api::HostKit& kit) { return static_cast<qel::HostKit&>(kit); }
  static const std::shared_ptr<qel::RemoteServer>& server(qel::api::HostKit& kit) { return of(kit).server_; }
  static const std::shared_ptr<qel::DeviceSession>& session(qel::api::HostKit& kit) { return of(kit).session_; }
  static const std::shared_ptr<qel::ShelfService>& shelfService(qel::api::HostKit& kit) {
    return of(kit).shelfService_;
  }
  static bool hasClipboardBridge(qel::api::HostKit& kit) { return of(kit).clipboard_ != nullptr; }
};

}  // namespace tavrin::test
