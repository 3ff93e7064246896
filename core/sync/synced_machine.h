#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/connection_mode.h"
#include "core/host_os.h"
#include "core/uuid.h"
#include "core/wire_coding.h"

namespace tavrin {

// One remote machine of the device's list as it travels between the user's
// devices. Its secrets never travel here: they are keyed by `id` elsewhere.
struct SyncedMachine {
  Uuid id;
  std::string name;
  HostOS kind = HostOS::mac;
  ConnectionMode mode = ConnectionMode::automatic;
  std::string host;
  uint16_t port = 0;
  std::optional<uint16_t> vncPort;
  std::optional<std::string> outsideHost;
  bool usesLink = false;
  int64_t order = 0;  // lower comes first
  bool pinned = false;
  std::optional<Uuid> groupID;

  // Texts compare as Unicode text: an NFD name from another device equals
  // its NFC form here, while each record keeps its own bytes.
  bool operator==(const SyncedMachine& other) const;

  template <class Self, class Visitor>
  static void wireFields(Self& self, Visitor& visit) {
    visit("id", self.id);
    visit("name", self.name);
    visit("kind", self.kind);
    visit("mode", self.mode);
    visit("host", self.host);
    visit("port", self.port);
    visit("vncPort", self.vncPort);
    visit("outsideHost", self.outsideHost);
    visit("usesLink", self.usesLink);
    visit("order", self.order);
    visit("pinned", self.pinned);
    visit("groupID", self.groupID);
  }
};

// A group the machines can be filed under.
struct SyncedGroup {
  Uuid id;
  std::string name;
  int64_t order = 0;

  bool operator==(const SyncedGroup& other) const;

  template <class Self, class Visitor>
  static void wireFields(Self& self, Visitor& visit) {
    visit("id", self.id);
    visit("name", self.name);
    visit("order", self.order);
  }
};

}  // namespace tavrin
